import { describe, expect, it } from "vitest";
import { wheelAction, wheelLines } from "./wheel";

const normal = { alternate: false, mouseTracking: false };

describe("wheelLines", () => {
  it.each([
    [120, 3],
    [-120, 3],
    [240, 6],
    [53, 1],
    [60, 2],
    [1, 1],
    [0.5, 1],
    [100, 3],
  ])("%d → %d lines", (delta, lines) => {
    expect(wheelLines(delta)).toBe(lines);
  });
});

describe("wheelAction", () => {
  it.each([
    ["down on the normal screen", { deltaY: 120, deltaMode: 0 }, normal, { kind: "scroll", lines: 3 }],
    ["up on the normal screen", { deltaY: -240, deltaMode: 0 }, normal, { kind: "scroll", lines: -6 }],
    ["a small step still moves", { deltaY: -4, deltaMode: 0 }, normal, { kind: "scroll", lines: -1 }],
    ["in lines", { deltaY: 3, deltaMode: 1 }, normal, { kind: "scroll", lines: 3 }],
    ["in pages", { deltaY: 1, deltaMode: 2 }, normal, { kind: "scroll", lines: 24 }],
    [
      "the alternate screen",
      { deltaY: 360, deltaMode: 0 },
      { ...normal, alternate: true },
      { kind: "pass", deltaY: 50 },
    ],
    ["mouse tracking", { deltaY: -7, deltaMode: 0 }, { ...normal, mouseTracking: true }, { kind: "pass", deltaY: -50 }],
    ["no vertical travel", { deltaY: 0, deltaMode: 0 }, normal, { kind: "none" }],
  ])("%s", (_, input, screen, action) => {
    expect(wheelAction(input, screen, 24)).toEqual(action);
  });
});
