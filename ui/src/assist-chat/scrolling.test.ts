import { describe, expect, it } from "vitest";
import { easeInOut, isFollowing, questionScrollTop, scrollDurationMs } from "./scrolling";

describe("following the transcript", () => {
  it.each([
    [50, 400, true],
    [101, 400, false],
    [59, 100, true],
    [61, 100, false],
    [48, 0, true],
    [49, 0, false],
  ])("%i px from the bottom of a %i px view follows: %s", (distance, height, following) => {
    expect(isFollowing(distance, height)).toBe(following);
  });
});

describe("scrolling to a new question", () => {
  it("puts the question at a fifth of the height", () => {
    expect(questionScrollTop(1000, 500)).toBe(900);
    expect(questionScrollTop(50, 500)).toBe(0);
  });

  it.each([
    [0, 700],
    [600, 900],
    [-600, 900],
    [5000, 1100],
  ])("takes a duration in proportion to %i px", (distance, ms) => {
    expect(scrollDurationMs(distance)).toBe(ms);
  });

  it("eases in and out", () => {
    expect([0, 0.25, 0.5, 0.75, 1].map(easeInOut)).toEqual([0, 0.125, 0.5, 0.875, 1]);
  });
});
