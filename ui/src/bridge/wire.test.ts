import fc from "fast-check";
import { describe, expect, it } from "vitest";
import awkwardTexts from "../../tests/fixtures/bridge/awkward-texts.json";
import { base64ToBytes, bytesToBase64, decodeChannelData, parseEventText } from "./wire";

const bytesOf = (value: unknown): number[] => {
  expect(value).toBeInstanceOf(ArrayBuffer);
  return [...new Uint8Array(value as ArrayBuffer)];
};

describe("base64", () => {
  it.each([
    { text: "", bytes: [] },
    { text: "AA==", bytes: [0] },
    { text: "/w==", bytes: [255] },
    { text: "AQID", bytes: [1, 2, 3] },
    { text: "AAECAwQ=", bytes: [0, 1, 2, 3, 4] },
    { text: "+/+/", bytes: [251, 255, 191] },
  ])("decodes $text", ({ text, bytes }) => {
    const decoded = base64ToBytes(text);
    expect(decoded.ok).toBe(true);
    if (decoded.ok) expect(bytesOf(decoded.value)).toEqual(bytes);
    expect(bytesToBase64(new Uint8Array(bytes))).toBe(text);
  });

  it.each(["%%%%", "A", "AAA=A", "-_-_"])("refuses %j", (text) => {
    expect(base64ToBytes(text)).toEqual({ ok: false, error: "invalid base64" });
  });

  it("round-trips any bytes, including sizes beyond one conversion slice", () => {
    fc.assert(
      fc.property(fc.uint8Array({ maxLength: 70_000, size: "large" }), (bytes) => {
        const decoded = base64ToBytes(bytesToBase64(bytes));
        expect(decoded.ok && new Uint8Array(decoded.value)).toEqual(bytes);
      }),
      { numRuns: 40 },
    );
  });
});

describe("decodeChannelData", () => {
  it.each([
    { kind: "json", data: '{"a":[1,"x"]}', value: { a: [1, "x"] } },
    { kind: "json", data: "null", value: null },
    { kind: "json", data: '"text"', value: "text" },
    { kind: "json", data: "0", value: 0 },
  ])("reads JSON $data", ({ kind, data, value }) => {
    expect(decodeChannelData(kind, data)).toEqual({ ok: true, value });
  });

  it("reads bytes into an ArrayBuffer", () => {
    const decoded = decodeChannelData("bytes", "AQID");
    expect(decoded.ok).toBe(true);
    if (decoded.ok) expect(bytesOf(decoded.value)).toEqual([1, 2, 3]);
  });

  it.each([
    { kind: "json", data: "{", error: "invalid JSON" },
    { kind: "json", data: "", error: "invalid JSON" },
    { kind: "bytes", data: "%%", error: "invalid base64" },
    { kind: "json", data: { a: 1 }, error: "channel data is not a string" },
    { kind: "bytes", data: null, error: "channel data is not a string" },
    { kind: "text", data: "x", error: "unknown channel data kind: text" },
    { kind: undefined, data: "x", error: "unknown channel data kind: undefined" },
  ])("refuses kind $kind with data $data", ({ kind, data, error }) => {
    expect(decodeChannelData(kind, data)).toEqual({ ok: false, error });
  });
});

describe("parseEventText", () => {
  it.each([
    { text: '{"event":"a","payload":{"n":1}}', event: "a", payload: { n: 1 } },
    { text: '{"event":"meeting-state-changed","payload":null}', event: "meeting-state-changed", payload: null },
    { text: '{"event":"a"}', event: "a", payload: null },
    { text: '{"payload":[1],"event":"x:y"}', event: "x:y", payload: [1] },
  ])("reads $text", ({ text, event, payload }) => {
    expect(parseEventText(text)).toEqual({ ok: true, value: { event, payload } });
  });

  it.each(awkwardTexts)("keeps the payload text %j unchanged", (text) => {
    expect(parseEventText(JSON.stringify({ event: "e", payload: text }))).toEqual({
      ok: true,
      value: { event: "e", payload: text },
    });
  });

  it.each([
    { text: "", error: "invalid JSON" },
    { text: "{event:1}", error: "invalid JSON" },
    { text: "[]", error: "event is not an object" },
    { text: '"a"', error: "event is not an object" },
    { text: "null", error: "event is not an object" },
    { text: "{}", error: "event has no name" },
    { text: '{"event":""}', error: "event has no name" },
    { text: '{"event":7,"payload":1}', error: "event has no name" },
    { text: { event: "a" }, error: "event text is not a string" },
  ])("refuses $text", ({ text, error }) => {
    expect(parseEventText(text)).toEqual({ ok: false, error });
  });
});
