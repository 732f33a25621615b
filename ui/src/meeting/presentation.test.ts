import { describe, expect, it } from "vitest";
import { clockText, elapsedMs, phaseOf, presentLine } from "./presentation";

describe("what the assist bar shows", () => {
  const names = (voice: string) => (voice === "R1" ? "Dana" : undefined);
  it.each([
    ["[Mic] hello", { kind: "mic", tag: "Mic", name: "You", body: "hello" }],
    ["[R1] hi there", { kind: "speaker", tag: "R1", name: "Dana", body: "hi there" }],
    ["[r3] hi", { kind: "speaker", tag: "R3", name: "Speaker 3", body: "hi" }],
    ["[Speaker] hey", { kind: "speaker", tag: "Speaker", name: "Speaker", body: "hey" }],
    ["plain words", { kind: "unknown", tag: "", name: "", body: "plain words" }],
  ])("the line %j", (text, shown) => {
    expect(presentLine(text, names)).toEqual(shown);
  });

  it("a blank name falls back to the voice's own name", () => {
    expect(presentLine("[R1] x", () => "  ").name).toBe("Speaker 1");
  });

  const state = { active: true, live: true, conversationId: "c", pausedMs: 0 };
  it.each([
    ["no clock", { startedAt: null, pausedAt: null }, 10_000, 0],
    ["running", { startedAt: 1000, pausedAt: null }, 61_000, 60_000],
    ["paused", { startedAt: 1000, pausedAt: 31_000 }, 99_000, 30_000],
    ["after a pause", { startedAt: 0, pausedAt: null, pausedMs: 5000 }, 65_000, 60_000],
  ])("elapsed time %s", (_name, s, now, ms) => {
    expect(elapsedMs({ ...state, ...s }, now)).toBe(ms);
  });

  it.each([
    [0, "00:00"],
    [59_999, "00:59"],
    [20 * 60_000, "20:00"],
    [3_723_000, "1:02:03"],
  ])("%i ms reads %s", (ms, text) => {
    expect(clockText(ms)).toBe(text);
  });

  it.each([
    [{ starting: true, capturing: false }, "starting"],
    [{ starting: true, capturing: true }, "starting"],
    [{ capturing: true, connecting: true }, "connecting"],
    [{ capturing: true, paused: true, connecting: true }, "paused"],
    [{ capturing: true }, "live"],
    [{ stopping: true }, "stopping"],
    [{}, "idle"],
  ])("the phase of %o is %s", (flags, phase) => {
    expect(
      phaseOf({ capturing: false, starting: false, connecting: false, paused: false, stopping: false, ...flags }),
    ).toBe(phase);
  });
});
