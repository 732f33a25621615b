import { describe, expect, it } from "vitest";
import { attribute, distinctVoices, settledEnd, unionLength, voiceChanges } from "./attribution";
import { DiarizationTimeline, maxTimelineSegments, readTimelinePayload, type Segment } from "./diarization-timeline";
import { isTagged, parsePrefix, prefixFor, removeStutter, voiceDisplayName } from "./transcript-prefix";
import { TurnCapture } from "./turn-capture";

describe("parsePrefix", () => {
  it.each([
    ["[R1] hello", "speaker", "R1", "[R1] ", "hello"],
    ["[r12]   x y ", "speaker", "R12", "[R12] ", "x y"],
    ["[R123] x", "unknown", undefined, "", "[R123] x"],
    ["[Speaker]x", "speaker", undefined, "[Speaker] ", "x"],
    ["[speaker] hi", "speaker", undefined, "[Speaker] ", "hi"],
    ["speaker: hi", "speaker", undefined, "", "hi"],
    ["[MIC] me", "mic", undefined, "[Mic] ", "me"],
    ["mic: me", "mic", undefined, "", "me"],
    ["  plain words ", "unknown", undefined, "", "plain words"],
    ["microphone test", "unknown", undefined, "", "microphone test"],
  ])("%j reads as %s", (text, kind, voice, prefix, body) => {
    expect(parsePrefix(text)).toEqual({ kind, voice, prefix, body });
    expect(isTagged(text)).toBe(kind !== "unknown");
  });

  it("builds prefixes and display names", () => {
    expect(prefixFor("mic", "R2")).toBe("[Mic] ");
    expect(prefixFor("speaker", "R2")).toBe("[R2] ");
    expect(prefixFor("speaker")).toBe("[Speaker] ");
    expect(voiceDisplayName("R7")).toBe("Speaker 7");
  });
});

describe("removeStutter", () => {
  it.each([
    ["the the the the plan", "the plan"],
    ["I I think", "I I think"],
    ["so So SO we go", "so we go"],
    ["  spaced\tout  words ", "spaced out words"],
    ["a a a b b b a", "a b a"],
    ["", ""],
  ])("%j → %j", (text, expected) => {
    expect(removeStutter(text)).toBe(expected);
  });
});

describe("TurnCapture", () => {
  it("covers the speech frames sent in a turn and numbers taken turns from 1", () => {
    let epoch = 3;
    const turns = new TurnCapture(() => epoch);
    turns.onFrameSent("speaker", 1000, false, 32);
    turns.onFrameSent("speaker", Number.NaN, true, 32);
    expect(turns.peek("speaker")).toBeUndefined();
    turns.onFrameSent("speaker", 1000, true, 32);
    epoch = 4;
    turns.onFrameSent("speaker", 1064, true, 32);
    turns.onFrameSent("mic", 900, true, 32);
    expect(turns.peek("speaker")).toEqual({
      turnId: 0,
      source: "speaker",
      captureStart: 1000,
      captureEnd: 1096,
      voicedMs: 64,
      captureEpoch: 3,
    });
    expect(turns.take("speaker")).toMatchObject({ turnId: 1, captureStart: 1000, captureEnd: 1096 });
    expect(turns.take("speaker")).toBeUndefined();
    expect(turns.take("mic")).toMatchObject({ turnId: 2, source: "mic", voicedMs: 32, captureEpoch: 4 });
    turns.onFrameSent("mic", 2000, true, 32);
    turns.reset();
    expect(turns.peek("mic")).toBeUndefined();
  });
});

function seg(startMs: number, endMs: number, clusterId: string, extra: Partial<Segment> = {}): Segment {
  return {
    startMs,
    endMs,
    clusterId,
    kind: "speaker",
    candidates: [],
    spans: [],
    similarity: 0,
    margin: 0,
    rule: "",
    epoch: 0,
    ...extra,
  };
}

const range = (captureStart: number, captureEnd: number, voicedMs = 0, captureEpoch = 0) => ({
  captureStart,
  captureEnd,
  voicedMs,
  captureEpoch,
});

function timelineOf(...segments: Segment[]) {
  const timeline = new DiarizationTimeline();
  segments.forEach((s) => timeline.add(s));
  return timeline;
}

describe("readTimelinePayload", () => {
  it.each([
    ["speaker", { start_ms: 0, end_ms: 10, cluster_id: "R1" }, { kind: "speaker", rule: "" }],
    ["provisional", { start_ms: 0, end_ms: 10, cluster_id: "R1", provisional: true }, { kind: "provisional" }],
    ["unlabelled", { start_ms: 0, end_ms: 10, cluster_id: "", provisional: true }, { kind: "unlabelled" }],
    [
      "given kind",
      { start_ms: 0, end_ms: 10, cluster_id: "", kind: "ambiguous", ambiguous: ["R2", "R1"] },
      { kind: "ambiguous", candidates: ["R2", "R1"] },
    ],
    [
      "evidence as rule",
      { start_ms: 0, end_ms: 10, cluster_id: "R1", evidence: "alias_merge", rule: "x", sim: 0.7 },
      { rule: "alias_merge", similarity: 0.7 },
    ],
    [
      "spans",
      {
        start_ms: 0,
        end_ms: 10,
        cluster_id: "R1",
        spans: [
          [1, 2],
          ["a", 3],
          [4, 5],
        ],
      },
      {
        spans: [
          [1, 2],
          [4, 5],
        ],
      },
    ],
  ])("reads a %s segment", (_name, payload, expected) => {
    expect(readTimelinePayload(payload, 2)).toMatchObject({ ...expected, epoch: 2 });
  });

  it.each([{ start_ms: "0", end_ms: 1, cluster_id: "R1" }, { start_ms: 0, end_ms: 1 }, null, "x"])(
    "ignores %j",
    (payload) => {
      expect(readTimelinePayload(payload, 0)).toBeUndefined();
    },
  );
});

describe("DiarizationTimeline", () => {
  it("replaces a segment with the same start, keeps at most 6000 and tells listeners", () => {
    const timeline = new DiarizationTimeline();
    const heard: unknown[] = [];
    const stop = timeline.subscribe((i) => heard.push(i));
    timeline.add(seg(0, 100, "R1", { rule: "alias_x" }));
    timeline.add(seg(0, 200, "R2"));
    expect(timeline.overlapping(0, 150, 160).map((s) => s.clusterId)).toEqual(["R2"]);
    expect(heard).toEqual([
      { startMs: 0, endMs: 100, rule: "alias_x" },
      { startMs: 0, endMs: 200, rule: "" },
    ]);
    stop();
    for (let i = 1; i <= maxTimelineSegments; i++) timeline.add(seg(i * 1000, i * 1000 + 10, "R1"));
    expect(timeline.size).toBe(maxTimelineSegments);
    expect(timeline.overlapping(0, 0, 500)).toEqual([]);
    expect(heard).toHaveLength(2);
  });

  it("finds long segments that start well before the range, and only of the asked epoch", () => {
    const timeline = timelineOf(
      seg(0, 100_000, "R1"),
      seg(50_000, 50_010, "R2"),
      seg(60_000, 60_100, "R3", { epoch: 1 }),
    );
    expect(timeline.overlapping(0, 60_000, 60_050).map((s) => s.clusterId)).toEqual(["R1"]);
    expect(timeline.overlapping(1, 60_000, 60_050).map((s) => s.clusterId)).toEqual(["R3"]);
    timeline.clear();
    expect(timeline.epoch).toBe(1);
    expect(timeline.size).toBe(0);
  });
});

describe("attribute", () => {
  it.each([
    {
      name: "one voice covering the range",
      segments: [seg(0, 2000, "R1")],
      capture: range(0, 1000, 1000),
      expected: { outcome: "attributed", speaker: "R1", coverage: 1, margin: 1 },
    },
    {
      name: "voice of the larger share",
      segments: [seg(0, 700, "R1"), seg(700, 1000, "R2")],
      capture: range(0, 1000),
      expected: { outcome: "attributed", speaker: "R1", coverage: 0.7 },
    },
    {
      name: "an even split",
      segments: [seg(0, 500, "R1"), seg(500, 1000, "R2")],
      capture: range(0, 1000),
      expected: { outcome: "ambiguous", candidates: ["R1", "R2"], coverage: 0.5 },
    },
    {
      name: "an ambiguous segment on top",
      segments: [seg(0, 1000, "", { kind: "ambiguous", candidates: ["R3", "R1"] })],
      capture: range(0, 1000),
      expected: { outcome: "ambiguous", candidates: ["R1", "R3"], coverage: 1 },
    },
    {
      name: "provisional on top",
      segments: [seg(0, 800, "R1", { kind: "provisional" }), seg(800, 1000, "R2")],
      capture: range(0, 1000),
      expected: { outcome: "unknown", reason: "unsettled" },
    },
    {
      name: "mostly uncovered, one voice in the epoch",
      segments: [seg(0, 100, "R4"), seg(5000, 6000, "R4")],
      capture: range(0, 1000, 1000),
      expected: { outcome: "attributed_inferred", speaker: "R4", coverage: null, inferred: true },
    },
    {
      name: "no segment, two voices in the epoch",
      segments: [seg(5000, 6000, "R1"), seg(7000, 8000, "R2")],
      capture: range(0, 1000, 1000),
      expected: { outcome: "unknown", reason: "no_segment" },
    },
    {
      name: "no voiced time",
      segments: [],
      capture: range(0, 1000, 0),
      expected: { outcome: "unknown", reason: "no_voiced_audio" },
    },
    {
      name: "segment of another epoch",
      segments: [seg(0, 1000, "R1", { epoch: 1 })],
      capture: range(0, 1000, 500),
      expected: { outcome: "unknown", reason: "no_segment" },
    },
    {
      name: "spans count, not the whole segment",
      segments: [seg(0, 1000, "R1", { spans: [[0, 100]] }), seg(0.5, 1000, "R2", { spans: [[200, 600]] })],
      capture: range(0, 1000),
      expected: { outcome: "attributed", speaker: "R2", coverage: 0.8 },
    },
  ])("$name", ({ segments, capture, expected }) => {
    expect(attribute(timelineOf(...segments), capture)).toMatchObject(expected);
  });

  it("gives the shares per key with the uncovered rest", () => {
    const result = attribute(timelineOf(seg(0, 400, "R1"), seg(400, 600, "R2")), range(0, 1000, 1000));
    expect(result.shares).toEqual({ "speaker:R1": 0.4, "speaker:R2": 0.2, uncovered: 0.4 });
    expect(result.voicedMs).toBe(1000);
  });
});

describe("timeline summaries", () => {
  it("reads the settled end and the distinct voices of an epoch", () => {
    const timeline = timelineOf(
      seg(0, 100, "R1"),
      seg(100, 900, "R2", { kind: "provisional" }),
      seg(50, 300, "R2"),
      seg(1, 5000, "R9", { epoch: 1 }),
    );
    expect(settledEnd(timeline, 0)).toBe(300);
    expect(distinctVoices(timeline, 0)).toBe(2);
    expect(
      unionLength([
        [0, 10],
        [5, 20],
        [30, 40],
        [40, 41],
      ]),
    ).toBe(31);
  });
});

describe("voiceChanges", () => {
  const capture = {
    turnId: 1,
    source: "speaker" as const,
    captureStart: 0,
    captureEnd: 4000,
    voicedMs: 4000,
    captureEpoch: 0,
  };
  it.each([
    {
      name: "R1 for 2 s then R2 for 2 s",
      segments: [seg(0, 2000, "R1"), seg(2000, 4000, "R2")],
      expected: [{ at: 2000, from: "R1", to: "R2" }],
    },
    {
      name: "a gap between runs",
      segments: [seg(0, 1800, "R1"), seg(2200, 4000, "R2")],
      expected: [{ at: 2000, from: "R1", to: "R2" }],
    },
    {
      name: "a 500 ms run in between",
      segments: [seg(0, 1750, "R1"), seg(1750, 2250, "R2"), seg(2250, 4000, "R1")],
      expected: [],
    },
    {
      name: "split runs of one voice merge",
      segments: [seg(0, 500, "R1"), seg(500, 1000, "R1"), seg(1000, 4000, "R2")],
      expected: [{ at: 1000, from: "R1", to: "R2" }],
    },
    { name: "one voice", segments: [seg(0, 4000, "R1")], expected: [] },
  ])("$name", ({ segments, expected }) => {
    expect(voiceChanges(timelineOf(...segments), capture)).toEqual(expected);
  });
});
