// The audio settings page: the microphone and the output device whose sound is captured
// as system audio. The choice is saved and announced to every window; a meeting hands the
// chosen output to system-audio capture (captureOutputId), and the back end lists only
// devices it captures from, so the device a message names is the one in use.
import * as Select from "@radix-ui/react-select";
import { useCallback, useEffect, useRef, useState } from "react";
import { useAppState } from "../state/AppStateProvider";
import { useShell, useStoredValue } from "../shell/ShellContext";
import { PageFrame } from "../settings/PageFrame";
import type { DeviceLists } from "./device-lists";
import { browserAudioDevices, loadDeviceLists } from "./device-lists";
import type { DeviceEntry } from "./devices";
import { chooseDevice, inputKey, normaliseOutputId, outputKey, tipsDismissedKey } from "./devices";

const refreshEveryMs = 2000;
const flashMs = 1400;
const messageMs = 3000;

type Kind = "input" | "output";

export const successText: Readonly<Record<Kind, string>> = {
  input: "✓ Microphone changed successfully!",
  output: "✓ Output device changed successfully!",
};

interface Message {
  kind: Kind;
  device: string;
}

export default function AudioPage() {
  const shell = useShell();
  const { selectedAudioDevices, setSelectedAudioDevices } = useAppState();
  const [lists, setLists] = useState<DeviceLists>({ inputs: [], outputs: [] });
  const [loaded, setLoaded] = useState(false);
  const [loading, setLoading] = useState(false);
  const [flash, setFlash] = useState<Kind | undefined>(undefined);
  const [messages, setMessages] = useState<Partial<Record<Kind, Message>>>({});
  const [tipsDismissed, setTipsDismissed] = useStoredValue(tipsDismissedKey);
  const busy = useRef(false);
  const devicesRef = useRef(selectedAudioDevices);
  useEffect(() => {
    devicesRef.current = selectedAudioDevices;
  }, [selectedAudioDevices]);

  const load = useCallback(
    async (button?: Kind) => {
      if (busy.current) return;
      busy.current = true;
      setLoading(true);
      try {
        const next = await loadDeviceLists({
          desktop: shell.desktop,
          invoke: (cmd) => shell.invoke(cmd),
          browserDevices: browserAudioDevices,
        });
        if (next === undefined) return;
        setLists(next);
        const current = devicesRef.current;
        const input = chooseDevice(shell.store.get(inputKey) ?? "default", next.inputs) ?? current.input;
        const output = chooseDevice(normaliseOutputId(shell.store.get(outputKey)), next.outputs) ?? current.output;
        if (input !== current.input || output !== current.output || shell.store.get(outputKey) !== output) {
          setSelectedAudioDevices({ input, output });
        }
      } finally {
        busy.current = false;
        setLoading(false);
        setLoaded(true);
        if (button !== undefined) {
          setFlash(button);
          setTimeout(() => setFlash(undefined), flashMs);
        }
      }
    },
    [setSelectedAudioDevices, shell],
  );

  useEffect(() => {
    void load();
    const onChange = () => void load();
    navigator.mediaDevices?.addEventListener?.("devicechange", onChange);
    const timer = shell.desktop ? setInterval(onChange, refreshEveryMs) : undefined;
    return () => {
      navigator.mediaDevices?.removeEventListener?.("devicechange", onChange);
      if (timer !== undefined) clearInterval(timer);
    };
  }, [load, shell.desktop]);

  const timers = useRef<Partial<Record<Kind, ReturnType<typeof setTimeout>>>>({});
  const say = (kind: Kind, device: string) => {
    setMessages((m) => ({ ...m, [kind]: { kind, device } }));
    clearTimeout(timers.current[kind]);
    timers.current[kind] = setTimeout(() => setMessages((m) => ({ ...m, [kind]: undefined })), messageMs);
  };
  const labelOf = (list: DeviceEntry[], id: string) => list.find((d) => d.deviceId === id)?.label || "Unknown device";

  const select = (kind: Kind, id: string) => {
    const next = { ...selectedAudioDevices, [kind]: id };
    setSelectedAudioDevices(next);
    say(kind, labelOf(kind === "input" ? lists.inputs : lists.outputs, id));
  };
  const reset = () => {
    setSelectedAudioDevices({ input: "default", output: "default" });
    say("input", labelOf(lists.inputs, "default"));
    say("output", labelOf(lists.outputs, "default"));
    void load();
  };

  const anyEmpty = loaded && (lists.inputs.length === 0 || lists.outputs.length === 0);
  const showTips = anyEmpty || tipsDismissed !== "true";

  return (
    <PageFrame
      title="Audio Settings"
      description="Configure your audio input and output devices for voice interaction"
      aside={
        !showTips ? (
          <button type="button" className="bv-link" onClick={() => setTipsDismissed(null)}>
            Show tips
          </button>
        ) : undefined
      }
    >
      <p className="bv-visually-hidden" role="status">
        {loading ? "Refreshing audio devices" : ""}
      </p>
      <DeviceSection
        kind="input"
        title="Microphone"
        text="Select your microphone for voice input and speech-to-text. If issues occur, adjust your system's default microphone in OS settings."
        loadingText="Loading microphones..."
        emptyText="No microphones found"
        placeholder="Select a microphone"
        refreshLabel="Refresh microphone list"
        tip="When you select a microphone, the app will immediately switch to that device. You can verify by hovering over the microphone button in the main interface - it will show the active device name."
        list={lists.inputs}
        loaded={loaded}
        value={selectedAudioDevices.input}
        flashing={flash === "input"}
        message={messages.input}
        showTip={showTips}
        onSelect={(id) => select("input", id)}
        onRefresh={() => void load("input")}
        onDismissTip={anyEmpty ? undefined : () => setTipsDismissed("true")}
      />
      <DeviceSection
        kind="output"
        title="System Audio"
        text="Select the output device to capture system sounds and application audio. If issue occur, set the correct default output in OS settings."
        loadingText="Loading output devices..."
        emptyText="No output devices found"
        placeholder="Select an output device"
        refreshLabel="Refresh output device list"
        tip="System audio capture allows you to record audio playing through your speakers or headphones. This is useful for capturing conversation audio or system sounds along with your voice."
        list={lists.outputs}
        loaded={loaded}
        value={selectedAudioDevices.output}
        flashing={flash === "output"}
        message={messages.output}
        showTip={showTips}
        onSelect={(id) => select("output", id)}
        onRefresh={() => void load("output")}
        onDismissTip={anyEmpty ? undefined : () => setTipsDismissed("true")}
      />
      <div className="bv-page__actions">
        <button type="button" className="bv-button" onClick={reset}>
          Reset audio settings
        </button>
      </div>
    </PageFrame>
  );
}

interface SectionProps {
  kind: Kind;
  title: string;
  text: string;
  loadingText: string;
  emptyText: string;
  placeholder: string;
  refreshLabel: string;
  tip: string;
  list: DeviceEntry[];
  loaded: boolean;
  value: string;
  flashing: boolean;
  message: Message | undefined;
  showTip: boolean;
  onSelect: (id: string) => void;
  onRefresh: () => void;
  onDismissTip: (() => void) | undefined;
}

function DeviceSection(props: SectionProps) {
  const id = `bv-audio-${props.kind}`;
  const placeholder = !props.loaded ? props.loadingText : props.list.length === 0 ? props.emptyText : props.placeholder;
  const known = props.list.some((d) => d.deviceId === props.value);
  return (
    <section className="bv-card" aria-labelledby={`${id}-title`}>
      <h3 id={`${id}-title`} className="bv-card__title">
        {props.title}
      </h3>
      <p className="bv-card__text">{props.text}</p>
      <div className="bv-field-row">
        <Select.Root value={known ? props.value : ""} onValueChange={props.onSelect} disabled={props.list.length === 0}>
          <Select.Trigger className="bv-select" aria-labelledby={`${id}-title`}>
            <Select.Value placeholder={placeholder} />
            <Select.Icon className="bv-select__icon">
              <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
                <path d="M3 4.5l3 3 3-3" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
              </svg>
            </Select.Icon>
          </Select.Trigger>
          <Select.Portal>
            <Select.Content className="bv-select__content" position="popper" sideOffset={4}>
              <Select.Viewport>
                {props.list.map((device) => (
                  <Select.Item key={device.deviceId} value={device.deviceId} className="bv-select__item">
                    <Select.ItemText>{device.label || device.deviceId}</Select.ItemText>
                  </Select.Item>
                ))}
              </Select.Viewport>
            </Select.Content>
          </Select.Portal>
        </Select.Root>
        <button
          type="button"
          className={`bv-icon-button${props.flashing ? " bv-icon-button--flash" : ""}`}
          aria-label={props.refreshLabel}
          title={props.refreshLabel}
          onClick={props.onRefresh}
        >
          <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
            <path
              d="M13.5 8a5.5 5.5 0 1 1-1.6-3.9M13.5 2.5v3h-3"
              fill="none"
              stroke="currentColor"
              strokeWidth="1.6"
              strokeLinecap="round"
              strokeLinejoin="round"
            />
          </svg>
        </button>
      </div>
      {props.message !== undefined && (
        <p className="bv-success" role="status">
          <span>{successText[props.message.kind]}</span> <span>Using: {props.message.device}</span>
        </p>
      )}
      {props.kind === "input" && props.loaded && props.list.length === 0 && (
        <p className="bv-warning">
          <WarningIcon />
          <span className="bv-visually-hidden">⚠️ </span>
          No microphones found.<span> Refresh to try again or check OS settings.</span>
        </p>
      )}
      {props.showTip && (
        <div className="bv-tip">
          <p>{props.tip}</p>
          {props.onDismissTip !== undefined && (
            <button type="button" className="bv-link" onClick={props.onDismissTip}>
              Got it
            </button>
          )}
        </div>
      )}
    </section>
  );
}

// The warning sign as a drawing: not every system has a font with the emoji.
function WarningIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true" className="bv-warning__icon">
      <path d="M8 1.5l7 12.5H1z" fill="currentColor" opacity="0.18" />
      <path d="M8 1.5l7 12.5H1z" fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinejoin="round" />
      <path d="M8 6v3.5M8 11.6v.1" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
    </svg>
  );
}
