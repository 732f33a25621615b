import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commonLength, CrossLaneDedup, tokensOf } from "./cross-lane-dedup";
import type { AudioSource } from "./pcm-batch";
import { systemClock } from "./send-queue";
import type { FinalMeta } from "./stt-client";

const meta = (start: number, end: number, source: AudioSource = "speaker"): FinalMeta => ({
  capture: { turnId: 1, source, captureStart: start, captureEnd: end, voicedMs: end - start, captureEpoch: 0 },
  attribution: undefined,
});

function setUp(degraded = false) {
  const log: string[] = [];
  const dedup = new CrossLaneDedup(
    systemClock,
    {
      emit: (lane, text) => log.push(`emit ${lane}: ${text}`),
      showPartial: (lane, text) => log.push(`show ${lane}: ${text}`),
      clearPartial: (lane) => log.push(`clear ${lane}`),
      dropped: (lane, similarity, common) => log.push(`drop ${lane} ${similarity.toFixed(2)} ${common}`),
      suspect: (lane, similarity) => log.push(`suspect ${lane} ${similarity.toFixed(2)}`),
    },
    () => degraded,
  );
  return { dedup, log };
}

const ten = "one two three four five six seven eight nine ten";

beforeEach(() => {
  vi.useFakeTimers({ now: 100_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("tokens and similarity", () => {
  it("drops the tag, case and punctuation", () => {
    expect(tokensOf("[R2] Hello, World!  it's -- fine")).toEqual(["hello", "world", "its", "fine"]);
    expect(commonLength(["a", "b", "c", "d"], ["b", "x", "d"])).toBe(2);
  });
});

describe("CrossLaneDedup finals", () => {
  it.each([
    {
      name: "similarity 0.8, 300 ms later: dropped",
      mic: "alpha beta gamma delta zulu",
      micAt: [2300, 3000],
      expected: "drop mic 0.80 4",
    },
    {
      name: "similarity 0.7: emitted as suspect",
      mic: "one two three four five six seven x y z",
      micAt: [2300, 3000],
      expected: "suspect mic 0.70",
    },
    {
      name: "same words 2 s apart: emitted",
      mic: "alpha beta gamma delta echo",
      micAt: [4000, 5000],
      expected: "emit mic: [Mic] alpha beta gamma delta echo",
    },
    {
      name: "two words: too short to compare",
      mic: "alpha beta",
      micAt: [2300, 3000],
      expected: "emit mic: [Mic] alpha beta",
    },
  ])("a mic final against a speaker final, $name", ({ mic, micAt, expected }) => {
    const { dedup, log } = setUp();
    const speaker = mic.startsWith("one") ? ten : "alpha beta gamma delta echo";
    dedup.final("speaker", `[Speaker] ${speaker}`, meta(1000, 2000));
    dedup.final("mic", `[Mic] ${mic}`, meta(micAt[0] as number, micAt[1] as number, "mic"));
    expect(log.join("\n")).toContain(expected);
  });

  it("forgets finals after 4 s", () => {
    const { dedup, log } = setUp();
    dedup.final("speaker", "alpha beta gamma delta", meta(1000, 2000));
    vi.advanceTimersByTime(4001);
    dedup.final("mic", "alpha beta gamma delta", undefined);
    expect(log[1]).toBe("emit mic: alpha beta gamma delta");
  });

  it("keeps a final whose match is the other lane's turn that started after it", () => {
    const { dedup, log } = setUp();
    dedup.partial("speaker", "alpha beta gamma delta", 2500);
    dedup.final("mic", "alpha beta gamma delta", meta(1000, 2000, "mic"));
    expect(log).toContain("emit mic: alpha beta gamma delta");
  });

  it("hides a partial that repeats the other lane and shows it again once that final goes", () => {
    const { dedup, log } = setUp();
    dedup.partial("speaker", "alpha beta gamma delta", undefined);
    dedup.partial("mic", "alpha beta gamma", undefined);
    expect(dedup.counters.hiddenPartials).toBe(1);
    dedup.partial("mic", "something else entirely", undefined);
    dedup.final("speaker", "alpha beta gamma delta", undefined);
    expect(log).toEqual([
      "show speaker: alpha beta gamma delta",
      "show mic: something else entirely",
      "emit speaker: alpha beta gamma delta",
      "show mic: something else entirely",
    ]);
  });

  it("holds a degraded microphone's final for 1.2 s while the speaker lane says the same words", () => {
    const { dedup, log } = setUp(true);
    dedup.partial("speaker", "we will ship it", undefined);
    dedup.final("mic", "ship it now", undefined);
    expect(log).toEqual(["show speaker: we will ship it"]);
    vi.advanceTimersByTime(1199);
    expect(log).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(log.slice(1)).toEqual(["suspect mic 0.67", "emit mic: ship it now", "show speaker: we will ship it"]);
  });
});
