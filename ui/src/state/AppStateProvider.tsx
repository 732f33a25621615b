// The application state every full window shares: settings that live in the store, the
// audio device choice, the meeting flags, the selected mode and the languages. Changes
// made in one window reach the others through events and storage changes.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { ReactNode } from "react";
import type { SelectedDevices } from "../audio/devices";
import { inputKey, outputKey, preferenceEvent, readPreferencePayload, readSelectedDevices } from "../audio/devices";
import { useEvent, useShell, useStoredValue } from "../shell/ShellContext";
import type { Customizable } from "./customizable";
import { customizableKey, readCustomizable } from "./customizable";
import type { LanguageOption } from "./languages";
import {
  defaultOutputOptions,
  defaultTranscriptionOptions,
  languageEvent,
  outputLanguageKey,
  readOptions,
  transcriptionLanguageKey,
} from "./languages";
import type { CustomMode } from "./modes";
import { defaultModeId, readCustomModes, selectedModeKey, validModeId } from "./modes";
import type { ScreenshotConfiguration } from "./settings-values";
import {
  aiProviders,
  cursorFor,
  defaultSystemPrompt,
  readScreenshotConfiguration,
  sttProviders,
} from "./settings-values";

export interface AppState {
  customizable: Customizable;
  toggleAlwaysOnTop: () => void;
  toggleAutostart: () => Promise<void>;
  selectedAudioDevices: SelectedDevices;
  setSelectedAudioDevices: (devices: SelectedDevices) => void;
  isAssistBarShown: boolean;
  isMeetingInProgress: boolean;
  selectedMeetingMode: string;
  setSelectedMeetingMode: (id: string) => void;
  customModes: CustomMode[];
  transcriptionLanguage: string;
  outputLanguage: string;
  transcriptionOptions: LanguageOption[];
  outputOptions: LanguageOption[];
  setTranscriptionLanguage: (code: string) => Promise<void>;
  setOutputLanguage: (code: string) => Promise<void>;
  reloadLanguagePreferences: () => Promise<void>;
  assistProfile: unknown;
  setAssistProfile: (profile: unknown) => void;
  systemPrompt: string;
  setSystemPrompt: (prompt: string | null) => void;
  screenshotConfiguration: ScreenshotConfiguration;
  setScreenshotConfiguration: (config: ScreenshotConfiguration) => void;
  brisvaleApiEnabled: boolean;
  setBrisvaleApiEnabled: (enabled: boolean) => void;
  setCursorType: (type: "default" | "auto") => void;
  selectedAIProvider: { provider: string; variables: Record<string, string> };
  selectAIProvider: (provider: string) => void;
  selectedSttProvider: { provider: string; variables: Record<string, string> };
  selectSttProvider: (provider: string) => void;
  setCustomModes: (modes: CustomMode[]) => Promise<void>;
  showAssistBar: () => Promise<void>;
  showAssistBarWithoutCapture: () => Promise<void>;
}

const AppStateContext = createContext<AppState | undefined>(undefined);

export function useAppState(): AppState {
  const value = useContext(AppStateContext);
  if (value === undefined) throw new Error("useAppState outside AppStateProvider");
  return value;
}

const providerKeys = [
  "curl_custom_ai_providers",
  "curl_custom_speech_providers",
  "curl_selected_ai_provider",
  "curl_selected_stt_provider",
];
const queryTries = 5;
const queryIntervalMs = 600;

export function AppStateProvider({ children }: { children: ReactNode }) {
  const shell = useShell();
  const { store, invoke, bridge, timing } = shell;

  // Custom providers never survive a restart.
  useState(() => {
    for (const key of providerKeys) store.remove(key);
    return true;
  });

  const [storedCustomizable, setStoredCustomizable] = useStoredValue(customizableKey);
  const customizable = useMemo(() => readCustomizable(storedCustomizable).value, [storedCustomizable]);
  useEffect(() => {
    const read = readCustomizable(store.get(customizableKey));
    if (read.writeBack) setStoredCustomizable(JSON.stringify(read.value));
  }, [store, setStoredCustomizable]);
  useEffect(() => {
    void timing
      .timedStep("set_always_on_top", () =>
        invoke("set_always_on_top", { enabled: customizable.alwaysOnTop.isEnabled }),
      )
      .catch(() => {});
  }, [customizable.alwaysOnTop.isEnabled, invoke, timing]);
  const writeCustomizable = useCallback(
    (change: (c: Customizable) => Customizable) => setStoredCustomizable(JSON.stringify(change(customizable))),
    [customizable, setStoredCustomizable],
  );
  const toggleAlwaysOnTop = useCallback(
    () => writeCustomizable((c) => ({ ...c, alwaysOnTop: { isEnabled: !c.alwaysOnTop.isEnabled } })),
    [writeCustomizable],
  );
  const toggleAutostart = useCallback(async () => {
    const enabled = !customizable.autostart.isEnabled;
    writeCustomizable((c) => ({ ...c, autostart: { isEnabled: enabled } }));
    try {
      await invoke("sync_os_autostart", { enabled });
    } catch (error) {
      console.warn("[autostart] toggle failed:", error);
      writeCustomizable((c) => ({ ...c, autostart: { isEnabled: !enabled } }));
    }
  }, [customizable.autostart.isEnabled, invoke, writeCustomizable]);

  // First-run autostart: only the first window of the process to ask owns the sync.
  useEffect(() => {
    const log = (line: string) => invoke("dev_log", { line }).catch(() => {});
    const sync = (enabled: boolean, text: string) => {
      store.set("autostart_initialized", "true");
      void timing
        .timedStep("sync_os_autostart", () => invoke("sync_os_autostart", { enabled }))
        .then(() => log(`${text}${String(enabled)}`))
        .catch((error: unknown) => log(`[autostart] Startup sync failed: ${String(error)}`));
    };
    const saved = () => readCustomizable(store.get(customizableKey)).value.autostart.isEnabled;
    invoke<{ owner?: unknown; installerChoice?: unknown }>("take_installer_autostart_choice").then(
      (answer) => {
        if (answer?.owner !== true) return;
        if (typeof answer.installerChoice === "boolean") {
          const enabled = answer.installerChoice;
          const current = readCustomizable(store.get(customizableKey)).value;
          store.set(customizableKey, JSON.stringify({ ...current, autostart: { isEnabled: enabled } }));
          sync(enabled, "[autostart] Applied installer choice: enabled=");
          bridge.emit("autostart-setting-changed", null).catch(() => {});
        } else {
          sync(saved(), "[autostart] Synced saved setting: enabled=");
        }
      },
      (error: unknown) => {
        if (!shell.desktop) return;
        void log(`[autostart] Installer choice unavailable, using saved setting: ${String(error)}`);
        sync(saved(), "[autostart] Synced saved setting: enabled=");
      },
    );
  }, [bridge, invoke, shell.desktop, store, timing]);
  useEvent("autostart-setting-changed", () =>
    window.dispatchEvent(new CustomEvent("bv-store-local", { detail: customizableKey })),
  );

  // Audio devices.
  const [storedInput] = useStoredValue(inputKey);
  const [storedOutput] = useStoredValue(outputKey);
  const selectedAudioDevices = useMemo(() => {
    void storedInput;
    void storedOutput;
    return readSelectedDevices(store);
  }, [store, storedInput, storedOutput]);
  const setSelectedAudioDevices = useCallback(
    (devices: SelectedDevices) => {
      store.set(inputKey, devices.input);
      store.set(outputKey, devices.output);
      window.dispatchEvent(new CustomEvent("bv-store-local", { detail: inputKey }));
      window.dispatchEvent(new CustomEvent("bv-store-local", { detail: outputKey }));
      bridge.emit(preferenceEvent, devices).catch(() => {});
    },
    [bridge, store],
  );
  useEvent(preferenceEvent, (payload) => {
    const change = readPreferencePayload(payload);
    if (change.input !== undefined) store.set(inputKey, change.input);
    if (change.output !== undefined) store.set(outputKey, change.output);
    window.dispatchEvent(new CustomEvent("bv-store-local", { detail: inputKey }));
    window.dispatchEvent(new CustomEvent("bv-store-local", { detail: outputKey }));
  });

  // Assist bar and meeting flags.
  const [shown, setShown] = useStoredValue("assist-bar-shown");
  const [meeting, setMeeting] = useStoredValue("assist-bar-meeting-in-progress");
  useEvent("assist_bar_closed", () => {
    setShown("false");
    setMeeting("false");
  });
  useEvent<unknown>("assist_bar_capture_state", (payload) => {
    if (typeof payload === "boolean") setMeeting(String(payload));
  });
  useEvent<unknown>("meeting-state-changed", (payload) => {
    if (typeof payload === "object" && payload !== null) {
      setMeeting(String((payload as { active?: unknown }).active === true));
    }
  });
  useEffect(() => {
    setMeeting("false");
    if (!shell.desktop) return;
    let tries = 0;
    const ask = () => {
      bridge.emit("query-meeting-state", null).catch(() => {});
      tries++;
    };
    ask();
    const timer = setInterval(() => {
      if (tries >= queryTries) clearInterval(timer);
      else ask();
    }, queryIntervalMs);
    return () => clearInterval(timer);
  }, [bridge, setMeeting, shell.desktop]);

  // Meeting mode.
  const [storedMode, setStoredMode] = useStoredValue(selectedModeKey);
  const [customModes, setCustomModes] = useState<CustomMode[]>([]);
  const selectedMeetingMode = storedMode ?? defaultModeId;
  // Read as an external store: a user set between this render and the subscription
  // (the sign-in settling while the page paints) is seen all the same.
  const subscribeDbUser = useCallback((changed: () => void) => shell.dbUser.subscribe(changed), [shell.dbUser]);
  const dbUserId = useSyncExternalStore(subscribeDbUser, () => shell.dbUser.get());
  const [modesVersion, setModesVersion] = useState(0);
  useEvent("modes:changed", () => setModesVersion((v) => v + 1));
  useEffect(() => {
    let live = true;
    const load = async (): Promise<CustomMode[]> => {
      if (dbUserId === null) return [];
      try {
        return readCustomModes(await invoke("db_get_all_custom_modes"));
      } catch (error) {
        console.warn("[modes] load skipped (db not ready / signed out):", error);
        return [];
      }
    };
    void load().then((modes) => {
      if (!live) return;
      setCustomModes(modes);
      const current = store.get(selectedModeKey) ?? defaultModeId;
      const valid = validModeId(current, modes);
      if (valid !== current && dbUserId !== null) setStoredMode(valid);
    });
    return () => {
      live = false;
    };
  }, [dbUserId, invoke, modesVersion, setStoredMode, store]);
  useEvent<unknown>("mcp:set-meeting-mode", (payload) => {
    if (typeof payload === "string" && payload !== "") setStoredMode(payload);
  });

  // Languages.
  const [transcriptionLanguage, setTranscriptionState] = useState(store.get(transcriptionLanguageKey) ?? "en");
  const [outputLanguage, setOutputState] = useState(store.get(outputLanguageKey) ?? "en");
  const [transcriptionOptions, setTranscriptionOptions] = useState<LanguageOption[]>([...defaultTranscriptionOptions]);
  const [outputOptions, setOutputOptions] = useState<LanguageOption[]>([...defaultOutputOptions]);
  const reloadLanguagePreferences = useCallback(async () => {
    try {
      const prefs = (await invoke<Record<string, unknown>>("get_user_preferences")) ?? {};
      const t = typeof prefs.transcription_language === "string" ? prefs.transcription_language : "en";
      const o = typeof prefs.output_language === "string" ? prefs.output_language : "en";
      setTranscriptionState(t);
      setOutputState(o);
      store.set(transcriptionLanguageKey, t);
      store.set(outputLanguageKey, o);
      const tOptions = readOptions(prefs.transcription_options);
      const oOptions = readOptions(prefs.output_options);
      if (tOptions) setTranscriptionOptions(tOptions);
      if (oOptions) setOutputOptions(oOptions);
    } catch (error) {
      console.warn("[language] preferences not loaded:", error);
    }
  }, [invoke, store]);
  useEffect(() => {
    if (!shell.desktop) return;
    const timer = setTimeout(() => void reloadLanguagePreferences(), 0);
    return () => clearTimeout(timer);
  }, [reloadLanguagePreferences, shell.desktop]);
  const setLanguage = useCallback(
    async (which: "transcription" | "output", code: string) => {
      const key = which === "transcription" ? transcriptionLanguageKey : outputLanguageKey;
      const setState = which === "transcription" ? setTranscriptionState : setOutputState;
      const previous = store.get(key) ?? "en";
      setState(code);
      store.set(key, code);
      const fields = {
        transcriptionLanguage: which === "transcription" ? code : null,
        outputLanguage: which === "output" ? code : null,
      };
      try {
        await invoke("update_user_preferences", fields);
        bridge.emit(languageEvent, fields).catch(() => {});
      } catch (error) {
        console.warn("[language] saving failed:", error);
        setState(previous);
        store.set(key, previous);
      }
    },
    [bridge, invoke, store],
  );
  useEvent<unknown>(languageEvent, (payload) => {
    if (typeof payload !== "object" || payload === null) return;
    const { transcriptionLanguage: t, outputLanguage: o } = payload as Record<string, unknown>;
    if (typeof t === "string" && t !== "") setTranscriptionState(t);
    if (typeof o === "string" && o !== "") setOutputState(o);
  });

  // Profile for answers.
  const [storedProfile, setStoredProfile] = useStoredValue("assist_profile");
  const assistProfile = useMemo(() => {
    try {
      return storedProfile === null ? null : (JSON.parse(storedProfile) as unknown);
    } catch {
      return null;
    }
  }, [storedProfile]);

  // Prompt, screenshots, the API switch, cursor and providers.
  const [storedPrompt, setStoredPrompt] = useStoredValue("system_prompt");
  const [storedScreenshot, setStoredScreenshot] = useStoredValue("screenshot_config");
  const screenshotConfiguration = useMemo(() => readScreenshotConfiguration(storedScreenshot), [storedScreenshot]);
  const [storedApi, setStoredApi] = useStoredValue("brisvale_api_enabled");
  const [aiProvider, setAiProvider] = useState<string>(aiProviders[0]);
  const [sttProvider, setSttProvider] = useState<string>(sttProviders[0]);
  useEffect(() => {
    document.documentElement.style.setProperty(
      "--cursor-type",
      cursorFor(customizable.cursor.type, shell.platform, shell.label),
    );
  }, [customizable.cursor.type, shell.label, shell.platform]);
  const setCursorType = useCallback(
    (type: "default" | "auto") => writeCustomizable((c) => ({ ...c, cursor: { type } })),
    [writeCustomizable],
  );
  const selectFrom = (known: readonly string[], set: (id: string) => void) => (id: string) => {
    if (known.includes(id)) set(id);
    else console.warn(`[providers] unknown provider "${id}"`);
  };

  // Saving the modes list, then telling every window.
  const saveCustomModes = useCallback(
    async (modes: CustomMode[]) => {
      try {
        await invoke("db_save_custom_modes", { modes });
        setCustomModes(modes);
        bridge.emit("modes:changed", null).catch(() => {});
      } catch (error) {
        const text = typeof error === "string" ? error : error instanceof Error ? error.message : "";
        if (text.includes("Unauthorized")) return;
        void shell.toaster.showError("Something Went Wrong", "Quit Brisvale and try again.", {
          id: "mode-save-failed",
          persistent: true,
          actionLabel: "Close Brisvale",
          onAction: () => void invoke("quit_app").catch(() => {}),
        });
      }
    },
    [bridge, invoke, shell.toaster],
  );

  // Showing the assist bar, with or without starting capture.
  const showBar = useCallback(
    async (startCapture: boolean) => {
      await invoke("show_main_window", { alwaysOnTop: customizable.alwaysOnTop.isEnabled, startCapture });
      setShown("true");
      if (startCapture) {
        setTimeout(() => void bridge.emit("request-start-capture", { trigger: "launch" }).catch(() => {}), 500);
      }
    },
    [bridge, customizable.alwaysOnTop.isEnabled, invoke, setShown],
  );

  // Retrieval start-up, after the summary window's first paint.
  useEffect(() => {
    if (!shell.desktop) return;
    const start = () => {
      invoke("init_rag").catch((error: unknown) => console.warn("[ModeFiles] init_rag failed:", error));
    };
    if (shell.kind.kind === "summary") return timing.onReady(start);
    start();
    return undefined;
  }, [invoke, shell.desktop, shell.kind.kind, timing]);

  useEffect(() => {
    timing.mark("app_provider_mounted");
  }, [timing]);

  const value: AppState = {
    customizable,
    toggleAlwaysOnTop,
    toggleAutostart,
    selectedAudioDevices,
    setSelectedAudioDevices,
    isAssistBarShown: shown === "true",
    isMeetingInProgress: meeting === "true",
    selectedMeetingMode,
    setSelectedMeetingMode: (id) => setStoredMode(validModeId(id, customModes)),
    customModes,
    transcriptionLanguage,
    outputLanguage,
    transcriptionOptions,
    outputOptions,
    setTranscriptionLanguage: (code) => setLanguage("transcription", code),
    setOutputLanguage: (code) => setLanguage("output", code),
    reloadLanguagePreferences,
    assistProfile,
    setAssistProfile: (profile) => setStoredProfile(profile === null ? null : JSON.stringify(profile)),
    systemPrompt: storedPrompt ?? defaultSystemPrompt,
    setSystemPrompt: (prompt) => setStoredPrompt(prompt),
    screenshotConfiguration,
    setScreenshotConfiguration: (config) => setStoredScreenshot(JSON.stringify(config)),
    brisvaleApiEnabled: storedApi === "true",
    setBrisvaleApiEnabled: (enabled) => setStoredApi(String(enabled)),
    setCursorType,
    selectedAIProvider: { provider: aiProvider, variables: {} },
    selectAIProvider: selectFrom(aiProviders, setAiProvider),
    selectedSttProvider: { provider: sttProvider, variables: {} },
    selectSttProvider: selectFrom(sttProviders, setSttProvider),
    setCustomModes: saveCustomModes,
    showAssistBar: () => showBar(true),
    showAssistBarWithoutCapture: () => showBar(false),
  };
  return <AppStateContext.Provider value={value}>{children}</AppStateContext.Provider>;
}
