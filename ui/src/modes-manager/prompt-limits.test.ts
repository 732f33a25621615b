import { describe, expect, it } from "vitest";
import { lengthNotice, overLimitBy, promptCounter, tooLongRefusal } from "./prompt-limits";

describe("length notices", () => {
  it.each([
    ["growing past 25 000 warns about latency", 25_000, 25_001, "latency"],
    ["a paste from nothing to 30 000 warns about latency", 0, 30_000, "latency"],
    ["growing past 50 000 is the limit", 50_000, 50_001, "limit"],
    ["a paste from 10 to 60 000 is the limit only", 10, 60_000, "limit"],
    ["growing above 25 000 again says nothing", 26_000, 27_000, undefined],
    ["growing above 50 000 again says nothing", 50_001, 50_100, undefined],
    ["shrinking across 50 000 says nothing", 50_001, 40_000, undefined],
    ["exactly 25 000 is not past it", 24_000, 25_000, undefined],
    ["exactly 50 000 is not past it", 49_000, 50_000, undefined],
  ])("%s", (_, before, after, kind) => {
    expect(lengthNotice(before, after)?.kind).toBe(kind);
  });

  it("words the notices with separated numbers", () => {
    expect(lengthNotice(0, 50_001)).toEqual({
      kind: "limit",
      title: "Prompt is too long",
      description: "Trim it under 50,000 characters to save.",
    });
    expect(tooLongRefusal(51_234).description).toBe(
      "Keep it under 50,000 characters (it's 51,234). Please trim it to save.",
    );
  });
});

describe("the counter and the excess", () => {
  it.each([
    [0, "0/50,000", 0],
    [1_234, "1,234/50,000", 0],
    [50_000, "50,000/50,000", 0],
    [50_731, "50,731/50,000", 731],
  ])("%i characters", (length, counter, excess) => {
    expect(promptCounter(length)).toBe(counter);
    expect(overLimitBy(length)).toBe(excess);
  });
});
