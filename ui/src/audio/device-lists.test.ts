import { describe, expect, it, vi } from "vitest";
import { loadDeviceLists } from "./device-lists";

const entry = (deviceId: string, kind: "audioinput" | "audiooutput") => ({ deviceId, kind, label: deviceId });

describe("loading the device lists", () => {
  it("splits the back end's list by kind", async () => {
    const lists = await loadDeviceLists({
      desktop: true,
      invoke: () =>
        Promise.resolve([
          { id: "default", name: "Mic", kind: "input" },
          { id: "default", name: "Out", kind: "output" },
        ]),
    });
    expect(lists?.inputs.map((d) => d.label)).toEqual(["Mic"]);
    expect(lists?.outputs.map((d) => d.label)).toEqual(["Out"]);
  });

  it("keeps the previous lists when the desktop listing fails, without asking the browser", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const browserDevices = vi.fn(() => Promise.resolve([entry("b", "audioinput")]));
    const lists = await loadDeviceLists({ desktop: true, invoke: () => Promise.reject("boom"), browserDevices });
    expect(lists).toBeUndefined();
    expect(browserDevices).not.toHaveBeenCalled();
  });

  it("asks the browser outside the desktop shell, leaving out entries without an id", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const lists = await loadDeviceLists({
      desktop: false,
      invoke: () => Promise.reject("not running in the desktop app"),
      browserDevices: () =>
        Promise.resolve([entry("b", "audioinput"), entry("", "audioinput"), entry("o", "audiooutput")]),
    });
    expect(lists).toEqual({ inputs: [entry("b", "audioinput")], outputs: [entry("o", "audiooutput")] });
  });
});
