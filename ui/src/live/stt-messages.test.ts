import { describe, expect, it } from "vitest";
import { decideReconnect, isPolicyRejection } from "./reconnect-policy";
import { parseSttMessage, readBool } from "./stt-messages";

describe("parseSttMessage", () => {
  it.each([
    ["heartbeat", '{"type":"hb","t":1}', { kind: "heartbeat" }],
    [
      "capabilities",
      '{"type":"caps","flush_handoff":true,"flush_bound_ms":2500}',
      { kind: "caps", flushHandoff: true, flushBoundMs: 2500 },
    ],
    ["capabilities without a bound", '{"type":"caps"}', { kind: "caps", flushHandoff: false, flushBoundMs: undefined }],
    ["flush answer", '{"type":"flushed","seq":3,"ok":true}', { kind: "flushed", seq: 3, ok: true, reason: "" }],
    [
      "failed flush answer",
      '{"type":"flushed","seq":4,"ok":false,"reason":"busy"}',
      { kind: "flushed", seq: 4, ok: false, reason: "busy" },
    ],
    ["spaced heartbeat is not one", '{ "type": "hb" }', { kind: "result", type: "hb", text: "", isFinal: false }],
    [
      "channel alternatives, final",
      '{"channel":{"alternatives":[{"transcript":"hi there"}]},"is_final":true}',
      { kind: "result", type: undefined, text: "hi there", isFinal: true },
    ],
    [
      "channel alternatives, partial",
      '{"channel":{"alternatives":[{}]},"is_final":"true"}',
      { kind: "result", type: undefined, text: "", isFinal: false },
    ],
    [
      "fixed and active",
      '{"fixed_text":" we  said ","active_text":"more\\n words","is_final":"1"}',
      { kind: "result", type: undefined, text: "we said more words", isFinal: true },
    ],
    [
      "fixedText with text",
      '{"fixedText":"a","text":"b"}',
      { kind: "result", type: undefined, text: "a b", isFinal: false },
    ],
    [
      "active only, final false string",
      '{"active":"x","final":"false"}',
      { kind: "result", type: undefined, text: "x", isFinal: false },
    ],
    ["plain text key, no flag", '{"text":"hello"}', { kind: "result", type: undefined, text: "hello", isFinal: true }],
    [
      "plain text key, zero flag",
      '{"transcript":"hello","isFinal":0}',
      { kind: "result", type: undefined, text: "hello", isFinal: false },
    ],
    [
      "turn end",
      '{"type":"turn.end","transcript":"done now"}',
      { kind: "result", type: "turn.end", text: "done now", isFinal: true },
    ],
    [
      "empty turn end",
      '{"type":"turn.end","transcript":""}',
      { kind: "result", type: "turn.end", text: "", isFinal: false },
    ],
    [
      "flush_done with text",
      '{"type":"flush_done","text":"partial words"}',
      { kind: "result", type: "flush_done", text: "partial words", isFinal: true },
    ],
    ["error object", '{"error":{"message":"quota"}}', { kind: "error", message: "quota" }],
    ["error string", '{"error":"bad frame"}', { kind: "error", message: "bad frame" }],
    [
      "plain text with a full stop",
      "  All good. ",
      { kind: "result", type: undefined, text: "All good.", isFinal: true },
    ],
    ["plain text without one", "all good", { kind: "result", type: undefined, text: "all good", isFinal: false }],
  ])("%s", (_name, raw, expected) => {
    expect(parseSttMessage(raw)).toEqual(expected);
  });
});

describe("readBool", () => {
  it.each([
    [true, true],
    [false, false],
    [" TRUE ", true],
    ["1", true],
    ["False", false],
    ["0", false],
    ["", false],
    ["yes", true],
    [0, false],
    [2, true],
    [null, false],
    [{}, true],
  ])("%j reads as %j", (value, expected) => {
    expect(readBool(value)).toBe(expected);
  });
});

describe("decideReconnect", () => {
  const half = () => 0.5;
  it.each([
    { code: 1000, reason: "", stop: true },
    { code: 1008, reason: "", stop: true },
    { code: 4001, reason: "auth_invalid_token", stop: true },
    { code: 4999, reason: "", stop: true },
    { code: 1006, reason: "Session expired", stop: true },
    { code: 1011, reason: "FORBIDDEN", stop: true },
    { code: 1006, reason: "connection_timeout", stop: false },
    { code: 3001, reason: "rx_silence", stop: false },
    { code: 5000, reason: "", stop: false },
  ])("code $code reason '$reason': stop=$stop", ({ code, reason, stop }) => {
    expect(isPolicyRejection(code, reason) || code === 1000).toBe(stop);
    expect(decideReconnect("lane", code, reason, 0, half).kind).toBe(stop ? "stop" : "retry");
  });

  it("waits 250, 1000, 2000, 4000, 8000 ms in lane mode, then probes every 15 s", () => {
    const delays = [0, 1, 2, 3, 4, 5].map((attempts) => decideReconnect("lane", 1006, "", attempts, () => 0.5));
    expect(delays.map((d) => (d.kind === "retry" ? [d.delayMs, d.attempt, d.probe] : d))).toEqual([
      [250, 1, false],
      [1000, 2, false],
      [2000, 3, false],
      [4000, 4, false],
      [8000, 5, false],
      [15_000, 5, true],
    ]);
  });

  it.each([
    [0, 200],
    [0.999999, 300],
  ])("jitters lane retries by ±20 %% (random %d → %d ms)", (r, ms) => {
    expect(decideReconnect("lane", 1006, "", 0, () => r)).toMatchObject({ delayMs: ms });
  });

  it("waits 1, 2, 4, 8, 10 s with one connection, then probes every 30 s", () => {
    const delays = [0, 1, 2, 3, 4, 5].map((attempts) => decideReconnect("single", 1006, "", attempts, Math.random));
    expect(delays.map((d) => (d.kind === "retry" ? d.delayMs : -1))).toEqual([1000, 2000, 4000, 8000, 10_000, 30_000]);
  });
});
