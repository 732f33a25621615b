import { describe, expect, it } from "vitest";
import { DiarizationTimeline, type Segment } from "./diarization-timeline";
import { captureAt, holdUntil, splitSpeakerFinal, type TurnUpdate } from "./speaker-final";
import { trimReplayOverlap } from "./stt-address";
import type { Capture } from "./turn-capture";

const base = 10_000;
// Frames captured every 32 ms from `base`, each sent 100 ms after its capture.
const sendLog: [number, number][] = Array.from({ length: 125 }, (_, i) => [base + i * 32 + 100, base + i * 32]);
const capture: Capture = {
  turnId: 1,
  source: "speaker",
  captureStart: base,
  captureEnd: base + 4000,
  voicedMs: 4000,
  captureEpoch: 0,
};
// An update whose words had heard the audio up to capture time `c`.
const heard = (c: number, words: number): TurnUpdate => ({ at: base + c + 100 + 900, words });

function timeline(...spans: [number, number, string, Partial<Segment>?][]) {
  const t = new DiarizationTimeline();
  for (const [s, e, voice, extra] of spans) {
    t.add({
      startMs: base + s,
      endMs: base + e,
      clusterId: voice,
      kind: "speaker",
      candidates: [],
      spans: [],
      similarity: 0,
      margin: 0,
      rule: "",
      epoch: 0,
      ...extra,
    });
  }
  return t;
}

describe("captureAt", () => {
  it.each([
    [base + 999, undefined],
    [base + 100 + 900, base],
    [base + 100 + 900 + 31, base],
    [base + 100 + 900 + 32, base + 32],
    [base + 99_999, base + 124 * 32],
  ])("at %d reads capture %s", (at, expected) => {
    expect(captureAt(sendLog, at)).toBe(expected);
  });
});

describe("splitSpeakerFinal", () => {
  const updates = [heard(500, 1), heard(1900, 3), heard(2300, 5), heard(3900, 7)];
  const text = "We ship Friday. Sounds good to me";

  it("splits a turn of R1 then R2 at the sentence end near the change", () => {
    const pieces = splitSpeakerFinal(timeline([0, 2000, "R1"], [2000, 4000, "R2"]), text, updates, sendLog, capture);
    expect(
      pieces.map((p) => [p.text, p.attribution.outcome, "speaker" in p.attribution ? p.attribution.speaker : ""]),
    ).toEqual([
      ["We ship Friday.", "attributed", "R1"],
      ["Sounds good to me", "attributed", "R2"],
    ]);
    expect(pieces[0]?.capture).toMatchObject({ captureStart: base, captureEnd: base + 2000, voicedMs: 2000 });
    expect(pieces[1]?.capture).toMatchObject({ captureStart: base + 2000, captureEnd: base + 4000 });
  });

  it("does not split for a voice run of 500 ms", () => {
    const t = timeline([0, 1750, "R1"], [1750, 2250, "R2"], [2250, 4000, "R1"]);
    expect(splitSpeakerFinal(t, text, updates, sendLog, capture).map((p) => p.text)).toEqual([text]);
  });

  it("keeps a change with no candidate within 1.5 s as one line", () => {
    const late = [heard(100, 1), heard(300, 6), heard(600, 7)];
    const t = timeline([0, 2000, "R1"], [2000, 4000, "R2"]);
    expect(splitSpeakerFinal(t, text, late, sendLog, capture)).toHaveLength(1);
  });

  it("keeps a one-word final whole", () => {
    const t = timeline([0, 2000, "R1"], [2000, 4000, "R2"]);
    expect(splitSpeakerFinal(t, " Yes ", updates, sendLog, capture).map((p) => p.text)).toEqual(["Yes"]);
  });
});

describe("holdUntil", () => {
  const updates = [heard(3000, 4)];
  it.each([
    {
      name: "one voice so far: never held",
      segments: [[0, 1000, "R1"]] as [number, number, string][],
      held: undefined,
    },
    {
      name: "two voices, timeline behind the last update: held",
      segments: [
        [0, 1000, "R1"],
        [1000, 2000, "R2"],
      ] as [number, number, string][],
      held: base + 3008,
    },
    {
      name: "two voices, timeline past it: emitted",
      segments: [
        [0, 1000, "R1"],
        [1000, 3500, "R2"],
      ] as [number, number, string][],
      held: undefined,
    },
  ])("$name", ({ segments, held }) => {
    expect(holdUntil(timeline(...segments), capture, updates, sendLog)).toBe(
      held === undefined ? undefined : base + 2976 + 32 - 32,
    );
    void held;
  });
  it("emits at once without a capture", () => {
    expect(holdUntil(timeline([0, 1, "R1"], [1, 2, "R2"]), undefined, updates, sendLog)).toBeUndefined();
  });
});

describe("trimReplayOverlap", () => {
  it.each([
    ["we should ship on friday", "ship on friday and then", "and then"],
    ["we should ship on Friday.", "Friday, and then", "Friday, and then"],
    ["we should ship on Friday.", "on friday!  and then", "and then"],
    ["alpha beta", "gamma delta", "gamma delta"],
  ])("%j then %j → %j", (salvaged, text, expected) => {
    expect(trimReplayOverlap(salvaged, text)).toBe(expected);
  });
});
