import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { attribute } from "./attribution";
import { DiarizationTimeline, type Segment } from "./diarization-timeline";
import { MeetingTranscript, type MeetingCard } from "./meeting-transcript";
import { systemClock } from "./send-queue";
import type { Capture } from "./turn-capture";

function setUp(answers: unknown[] = [1]) {
  const timeline = new DiarizationTimeline();
  const card: MeetingCard = { id: "sysaudio_conv_1", title: "", updatedAt: 0, messages: [] };
  const invokes: { cmd: string; args: Record<string, unknown> }[] = [];
  const logs: string[] = [];
  let n = 0;
  const transcript = new MeetingTranscript({
    clock: systemClock,
    uuid: () => `line-${++n}`,
    timeline,
    card: () => card,
    invoke: (cmd, args) => {
      invokes.push({ cmd, args });
      const answer = answers.shift() ?? 1;
      return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
    },
    devLog: (line) => logs.push(line),
    log: (line) => logs.push(line),
    onFinalLine: () => {},
    onChange: () => {},
  });
  transcript.startCaptureSession();
  return { transcript, timeline, card, invokes, logs };
}

const seg = (startMs: number, endMs: number, clusterId: string, epoch: number): Segment => ({
  startMs,
  endMs,
  clusterId,
  kind: "speaker",
  candidates: [],
  spans: [],
  similarity: 0.9,
  margin: 0.2,
  rule: "",
  epoch,
});

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 11, 16, 9, 5).getTime() });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("MeetingTranscript lines", () => {
  it("gives two finals of the same millisecond timestamps 1 ms apart, also when one is given", () => {
    const { transcript, card } = setUp();
    const now = Date.now();
    transcript.onFinalTranscript("[Mic] one", undefined, undefined, "mic");
    transcript.onFinalTranscript("[Mic] two", undefined, undefined, "mic");
    transcript.onFinalTranscript("[Mic] three", now - 50, undefined, "mic");
    expect(transcript.history.map((e) => e.timestamp)).toEqual([now, now + 1, now + 2]);
    expect(card.messages.map((m) => [m.id, m.content])).toEqual([
      [`msg_${now + 2}_user`, "[Mic] three"],
      [`msg_${now + 1}_user`, "[Mic] two"],
      [`msg_${now}_user`, "[Mic] one"],
    ]);
    expect(card.title).toBe("Meeting - 2026-12-16 09:05");
  });

  it("keeps the live view per lane", () => {
    const { transcript } = setUp();
    transcript.onPartialTranscript("[Mic] hel", "mic");
    transcript.onPartialTranscript("[Speaker] yes", undefined);
    expect(transcript.view.liveTranscripts).toEqual({ mic: "", speaker: "[Speaker] yes" });
    transcript.onPartialTranscript("[Mic] hello", "mic");
    transcript.onPartialCleared("speaker");
    expect(transcript.view.liveTranscripts).toEqual({ mic: "[Mic] hello", speaker: "" });
    transcript.onFinalTranscript("[Mic] hello there", undefined, undefined, "mic");
    expect(transcript.view).toMatchObject({
      liveTranscripts: { mic: "", speaker: "" },
      realtimeTranscript: "",
      recentPartials: [],
    });
    expect(transcript.onFinalTranscript("", undefined, undefined, "mic")).toBeUndefined();
  });
});

describe("speaker revisions", () => {
  const capture = (epoch: number): Capture => ({
    turnId: 3,
    source: "speaker",
    captureStart: 1000,
    captureEnd: 3000,
    voicedMs: 2000,
    captureEpoch: epoch,
  });

  function emitUnattributed(s: ReturnType<typeof setUp>) {
    const c = capture(s.timeline.epoch);
    s.transcript.onFinalTranscript(
      "[Speaker] ship it friday",
      undefined,
      { capture: c, attribution: attribute(s.timeline, c) },
      "speaker",
    );
  }

  it("turns a [Speaker] line into [R2] once the timeline attributes it, and stores the revision", async () => {
    const s = setUp();
    emitUnattributed(s);
    s.timeline.add(seg(900, 3100, "R2", s.timeline.epoch));
    s.timeline.add(seg(5000, 6000, "R1", s.timeline.epoch));
    await vi.advanceTimersByTimeAsync(0);
    expect(s.transcript.history[0]?.text).toBe("[R2] ship it friday");
    expect(s.card.messages[0]?.content).toBe("[R2] ship it friday");
    expect(s.invokes).toHaveLength(1);
    const [revision] = s.invokes[0]?.args.revisions as Record<string, unknown>[];
    expect(s.invokes[0]?.args.conversationId).toBe("sysaudio_conv_1");
    expect(revision).toMatchObject({
      utteranceId: "line-1",
      revision: 1,
      previousLabel: null,
      newLabel: "R2",
      text: "[R2] ship it friday",
    });
    expect(JSON.parse(revision?.evidenceJson as string)).toMatchObject({
      cause: "timeline_update",
      capture: { turn_id: 3, capture_start: 1000 },
    });
    expect(s.transcript.journalFeed.get("line-1")).toHaveLength(1);
    expect(s.logs.some((l) => l.startsWith("[Attribution] speaker_revision utterance=line-1"))).toBe(true);
  });

  it("tries once more after 4 s when the line is not stored yet, then only logs failures", async () => {
    const s = setUp([0, 0]);
    emitUnattributed(s);
    s.timeline.add(seg(900, 3100, "R2", s.timeline.epoch));
    await vi.advanceTimersByTimeAsync(3999);
    expect(s.invokes).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.invokes).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.invokes).toHaveLength(2);

    const failing = setUp([new Error("disk full")]);
    emitUnattributed(failing);
    failing.timeline.add(seg(900, 3100, "R3", failing.timeline.epoch));
    await vi.advanceTimersByTimeAsync(0);
    expect(failing.logs).toContain("[Attribution] failed to persist speaker revision");
    expect(failing.transcript.history[0]?.text).toBe("[R3] ship it friday");
  });

  it("names the alias rule as the cause and leaves microphone lines alone", async () => {
    const s = setUp();
    emitUnattributed(s);
    s.transcript.onFinalTranscript(
      "[Mic] me",
      undefined,
      { capture: { ...capture(s.timeline.epoch), source: "mic" }, attribution: undefined },
      "mic",
    );
    s.timeline.add({ ...seg(900, 3100, "R4", s.timeline.epoch), rule: "alias_merge" });
    await vi.advanceTimersByTimeAsync(0);
    expect(s.transcript.history.map((e) => e.text)).toEqual(["[R4] ship it friday", "[Mic] me"]);
    expect(
      JSON.parse((s.invokes[0]?.args.revisions as { evidenceJson: string }[])[0]?.evidenceJson ?? "{}"),
    ).toMatchObject({ cause: "alias_merge" });
  });

  it("starts a new epoch and forgets tracked lines at a new capture session", () => {
    const s = setUp();
    emitUnattributed(s);
    const epoch = s.timeline.epoch;
    s.transcript.startCaptureSession();
    expect(s.timeline.epoch).toBe(epoch + 1);
    expect(s.transcript.tracker.size).toBe(0);
  });
});
