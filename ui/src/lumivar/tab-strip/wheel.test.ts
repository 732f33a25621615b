import { describe, expect, it } from "vitest";
import { stripScroll } from "./wheel";

describe("stripScroll", () => {
  it.each([
    [0, 120, 120],
    [-80, 10, -80],
    [5, -30, -30],
  ])("sideways %d, vertical %d → %d", (dx, dy, by) => {
    expect(stripScroll(dx, dy)).toBe(by);
  });
});
