// Bringing the back end's registered shortcuts and the interface's copy together when the
// assist bar first shows: the back end's saved configuration wins and is copied locally;
// when it has none, or nothing is registered, a configuration is sent for registering
// (the back end's own, else the local copy, which is the defaults on a first start).
import type { SettingsStore } from "../shell/settings-store";
import type { ShortcutConfig } from "./config";
import { loadConfig, normalise, readConfig, saveConfig } from "./config";

export const updatedEvent = "shortcuts-updated";

export interface SyncDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  emit(event: string, payload: unknown): Promise<void>;
  store: SettingsStore;
  log: (line: string, detail?: unknown) => void;
}

export async function syncShortcuts(d: SyncDeps): Promise<void> {
  let saved: ShortcutConfig | undefined;
  try {
    const answer = await d.invoke("get_persisted_shortcuts");
    if (answer != null) {
      saved = readConfig(answer);
      if (saved === undefined) d.log("Native shortcut configuration is unavailable; using local storage:", answer);
    }
  } catch (e) {
    d.log("Native shortcut configuration is unavailable; using local storage:", e);
  }
  try {
    if (saved !== undefined) {
      saved = normalise(saved);
      saveConfig(d.store, saved);
      await d.emit(updatedEvent, null);
    }
    const registered = await d.invoke("check_shortcuts_registered");
    if (saved === undefined || registered !== true) {
      await d.invoke("update_shortcuts", { config: saved ?? loadConfig(d.store, d.log) });
    }
  } catch (e) {
    d.log("Failed to initialize shortcuts:", e);
  }
}
