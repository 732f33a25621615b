import { describe, expect, it } from "vitest";
import { panelPlace, relativeTime } from "./panel-layout";

const button = (left: number, right: number) => ({ top: 6, bottom: 38, left, right });

describe("panelPlace", () => {
  it.each([
    { name: "right-aligned under the button", rect: button(900, 932), width: 1200, place: { left: 592, width: 340 } },
    { name: "kept 8 px from the right edge", rect: button(1180, 1212), width: 1200, place: { left: 852, width: 340 } },
    { name: "kept 8 px from the left edge", rect: button(100, 132), width: 1200, place: { left: 8, width: 340 } },
    { name: "narrowed in a narrow window", rect: button(260, 292), width: 300, place: { left: 8, width: 284 } },
  ])("$name", ({ rect, width, place }) => {
    expect(panelPlace(rect, width)).toEqual({ top: 44, ...place });
  });
});

describe("relativeTime", () => {
  const now = 1_800_000_000_000;
  it.each([
    { age: 0, text: "Just now" },
    { age: 59_999, text: "Just now" },
    { age: 60_000, text: "1 min ago" },
    { age: 59 * 60_000, text: "59 min ago" },
    { age: 3_600_000, text: "1 h ago" },
    { age: 23 * 3_600_000, text: "23 h ago" },
    { age: 3 * 86_400_000, text: "3 d ago" },
    { age: -5_000, text: "Just now" },
  ])("$age ms", ({ age, text }) => {
    expect(relativeTime(now - age, now)).toBe(text);
  });
});
