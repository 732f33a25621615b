// Loading the device lists for the audio page: one load at a time, from the back end, or
// from the browser when the page runs outside the desktop shell.
import type { DeviceEntry } from "./devices";
import { readDeviceList } from "./devices";

export interface DeviceLists {
  inputs: DeviceEntry[];
  outputs: DeviceEntry[];
}

export interface ListDeps {
  desktop: boolean;
  invoke(cmd: string): Promise<unknown>;
  // The browser's devices, after asking for microphone access; undefined without the API.
  browserDevices?: () => Promise<DeviceEntry[]>;
}

// Resolves with new lists, or undefined when nothing new was learned (the page keeps the
// lists it has).
export async function loadDeviceLists(deps: ListDeps): Promise<DeviceLists | undefined> {
  let lists: DeviceLists | undefined;
  try {
    const entries = readDeviceList(await deps.invoke("list_audio_devices"));
    if (entries.length > 0) {
      lists = {
        inputs: entries.filter((e) => e.kind === "audioinput"),
        outputs: entries.filter((e) => e.kind === "audiooutput"),
      };
    }
  } catch (error) {
    console.warn("[AudioSelection] list_audio_devices failed, falling back to browser APIs", error);
  }
  if (lists === undefined && !deps.desktop && deps.browserDevices !== undefined) {
    const entries = await deps.browserDevices().catch(() => []);
    lists = {
      inputs: entries.filter((e) => e.kind === "audioinput" && e.deviceId !== ""),
      outputs: entries.filter((e) => e.kind === "audiooutput" && e.deviceId !== ""),
    };
  }
  return lists;
}

export async function browserAudioDevices(): Promise<DeviceEntry[]> {
  const media = navigator.mediaDevices;
  if (media === undefined) return [];
  try {
    const stream = await media.getUserMedia({ audio: true });
    for (const track of stream.getTracks()) track.stop();
  } catch (error) {
    console.warn("[AudioSelection] microphone access refused:", error);
  }
  const devices = await media.enumerateDevices();
  return devices
    .filter((d) => d.kind === "audioinput" || d.kind === "audiooutput")
    .map((d) => ({ deviceId: d.deviceId, kind: d.kind as DeviceEntry["kind"], label: d.label }));
}
