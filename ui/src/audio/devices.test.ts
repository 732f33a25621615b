import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  captureOutputId,
  chooseDevice,
  normaliseOutputId,
  outputKey,
  readDeviceList,
  readSelectedDevices,
} from "./devices";

describe("normaliseOutputId", () => {
  it.each([
    ["", "default"],
    ["  ", "default"],
    ["default", "default"],
    [" default ", "default"],
    ["windows_endpoint:", "default"],
    ["windows_output_3", "default"],
    ["windows_output_", "windows_output_"],
    ["windows_output_3a", "windows_output_3a"],
    ["alsa_output.pci-0000_00_1f.3.analog-stereo", "alsa_output.pci-0000_00_1f.3.analog-stereo"],
    [" speakers ", "speakers"],
  ])("%j reads as %j", (stored, read) => {
    expect(normaliseOutputId(stored)).toBe(read);
  });

  it("is idempotent", () => {
    fc.assert(fc.property(fc.string(), (id) => normaliseOutputId(normaliseOutputId(id)) === normaliseOutputId(id)));
  });
});

describe("readSelectedDevices", () => {
  it.each([
    [{}, { input: "default", output: "default" }, "default"],
    [{ [outputKey]: "windows_output_7" }, { input: "default", output: "default" }, "default"],
    [{ [outputKey]: "sink-2" }, { input: "default", output: "sink-2" }, "sink-2"],
  ])("reads %j and writes the output back normalised", (stored, read, written) => {
    const map = new Map(Object.entries(stored));
    const store = { get: (k: string) => map.get(k) ?? null, set: (k: string, v: string) => map.set(k, v) };
    expect(readSelectedDevices(store)).toEqual(read);
    expect(map.get(outputKey)).toBe(written);
  });
});

describe("choosing a device", () => {
  const list = readDeviceList([
    { id: "usb", name: "USB mic", kind: "input" },
    { id: "default", name: "Default", kind: "input" },
    { id: "", name: "no id", kind: "input" },
    { id: "x", name: "odd", kind: "other" },
  ]);

  it("leaves out entries without an id or a known kind", () => {
    expect(list.map((d) => d.deviceId)).toEqual(["usb", "default"]);
  });

  it.each([
    ["usb", "usb"],
    ["unplugged", "default"],
  ])("stored %j selects %j", (stored, chosen) => {
    expect(chooseDevice(stored, list)).toBe(chosen);
  });

  it("falls back to the first entry without a default one", () => {
    expect(chooseDevice("gone", list.slice(0, 1))).toBe("usb");
    expect(chooseDevice("gone", [])).toBeUndefined();
  });

  it.each([
    ["default", null],
    [" ", null],
    [" sink ", "sink"],
  ])("capture gets %j as %j", (output, id) => {
    expect(captureOutputId(output)).toBe(id);
  });
});
