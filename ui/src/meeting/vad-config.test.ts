import { describe, expect, it } from "vitest";
import { defaultVadConfig, readVadConfig } from "./vad-config";

describe("reading the stored voice-activity settings", () => {
  it.each([
    ["nothing stored", null],
    ["malformed JSON", "{enabled: false"],
    ["JSON that is not an object", "[1,2]"],
    ["JSON null", "null"],
    ["a bare number", "45"],
  ])("%s gives the defaults and stores nothing", (_name, stored) => {
    expect(readVadConfig(stored)).toEqual({ config: defaultVadConfig, writeBack: undefined });
  });

  it.each([
    ["a number too large to be finite", '{"sensitivity_rms": 1e400}', "sensitivity_rms", 0.045],
    ["a number given as text", '{"silence_chunks": "30"}', "silence_chunks", 45],
    ["a switch given as a number", '{"enabled": 0}', "enabled", true],
    ["a null value", '{"hop_size": null}', "hop_size", 256],
  ])("%s falls back to that field's default", (_name, stored, key, value) => {
    const { config } = readVadConfig(stored);
    expect(config[key as keyof typeof config]).toBe(value);
  });

  it("keeps valid values and drops fields it does not know", () => {
    const { config } = readVadConfig('{"enabled": false, "silence_chunks": 30, "script": "x"}');
    expect(config).toEqual({ ...defaultVadConfig, enabled: false, silence_chunks: 30 });
    expect(config).not.toHaveProperty("script");
  });

  it.each([59, 90])("an outdated silence of %i chunks becomes 45 and is stored back", (chunks) => {
    const read = readVadConfig(JSON.stringify({ enabled: false, silence_chunks: chunks }));
    expect(read.config.silence_chunks).toBe(45);
    expect(read.config.enabled).toBe(false);
    expect(JSON.parse(read.writeBack ?? "")).toEqual({ enabled: false, silence_chunks: 45 });
  });
});
