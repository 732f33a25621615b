// The audio device choice: which microphone and output device the user picked, kept in
// the settings store and announced to every window. The back end lists its devices; the
// stored output id is normalised on every read.

export const inputKey = "selected_audio_input_device";
export const outputKey = "selected_audio_output_device";
export const tipsDismissedKey = "audio_tips_dismissed";
export const preferenceEvent = "brisvale:audio-device-preference-changed";

export interface SelectedDevices {
  input: string;
  output: string;
}

export interface DeviceEntry {
  deviceId: string;
  kind: "audioinput" | "audiooutput";
  label: string;
}

// An empty, "default", "windows_endpoint:" or "windows_output_<digits>" output id means the
// system's default device.
export function normaliseOutputId(id: string | null | undefined): string {
  const trimmed = (id ?? "").trim();
  if (
    trimmed === "" ||
    trimmed === "default" ||
    trimmed === "windows_endpoint:" ||
    /^windows_output_[0-9]+$/.test(trimmed)
  ) {
    return "default";
  }
  return trimmed;
}

// The output id handed to system-audio capture: null for the default device.
export function captureOutputId(output: string): string | null {
  const trimmed = output.trim();
  return trimmed === "" || trimmed === "default" ? null : trimmed;
}

// Reads `list_audio_devices`' answer ({id, name, kind: "input"|"output"}); entries with
// an empty id or an unknown kind are left out.
export function readDeviceList(value: unknown): DeviceEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: DeviceEntry[] = [];
  for (const item of value as unknown[]) {
    if (typeof item !== "object" || item === null) continue;
    const { id, name, kind } = item as { id?: unknown; name?: unknown; kind?: unknown };
    if (typeof id !== "string" || id === "") continue;
    if (kind !== "input" && kind !== "output") continue;
    entries.push({
      deviceId: id,
      kind: kind === "input" ? "audioinput" : "audiooutput",
      label: typeof name === "string" ? name : "",
    });
  }
  return entries;
}

// The selection for one list: the stored id when the list has it, else the "default"
// entry, else the first; undefined for an empty list.
export function chooseDevice(stored: string, list: readonly DeviceEntry[]): string | undefined {
  if (list.some((d) => d.deviceId === stored)) return stored;
  return (list.find((d) => d.deviceId === "default") ?? list[0])?.deviceId;
}

export interface DeviceStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
}

// Reads both selections, writing a normalised output id back when it changed.
export function readSelectedDevices(store: DeviceStore): SelectedDevices {
  const input = store.get(inputKey) ?? "default";
  const stored = store.get(outputKey);
  const output = normaliseOutputId(stored);
  if (stored !== output) store.set(outputKey, output);
  return { input: input === "" ? "default" : input, output };
}

export function readPreferencePayload(value: unknown): Partial<SelectedDevices> {
  if (typeof value !== "object" || value === null) return {};
  const { input, output } = value as { input?: unknown; output?: unknown };
  const result: Partial<SelectedDevices> = {};
  if (typeof input === "string") result.input = input;
  if (typeof output === "string") result.output = normaliseOutputId(output);
  return result;
}
