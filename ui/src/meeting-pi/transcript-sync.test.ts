import { describe, expect, it } from "vitest";
import { deletedLineText, TranscriptTracker } from "./transcript-sync";
import type { PiTranscriptLine } from "./types";

const line = (id: string, text: string, timestamp = 10): PiTranscriptLine => ({ id, text, timestamp });
const none = () => undefined;

describe("transcript sync", () => {
  it("appends new lines once, with their own ids and timestamps", () => {
    const t = new TranscriptTracker();
    expect(t.sync([line("a", "[Mic] hello", 5)], none, 99)).toEqual([
      { source: "transcript_final", eventId: "a", timestamp: 5, content: "[Mic] hello" },
    ]);
    expect(t.sync([line("a", "[Mic] hello", 5), line("b", "[R1] hi", 6)], none, 99).map((e) => e.eventId)).toEqual([
      "b",
    ]);
    expect(t.sync([line("a", "[Mic] hello", 5), line("b", "[R1] hi", 6)], none, 99)).toEqual([]);
  });

  it("counts the corrections of each line from 1", () => {
    const t = new TranscriptTracker();
    t.sync([line("a", "one"), line("b", "x")], none, 0);
    const first = t.sync([line("a", "two"), line("b", "y")], none, 50);
    const second = t.sync([line("a", "three"), line("b", "y")], none, 60);
    expect(first).toEqual([
      { source: "transcript_correction", eventId: "a.correction.1", timestamp: 50, content: "two", correctsId: "a" },
      { source: "transcript_correction", eventId: "b.correction.1", timestamp: 50, content: "y", correctsId: "b" },
    ]);
    expect(second).toEqual([
      { source: "transcript_correction", eventId: "a.correction.2", timestamp: 60, content: "three", correctsId: "a" },
    ]);
  });

  it("corrects a removed line to the deletion marker and then forgets it", () => {
    const t = new TranscriptTracker();
    t.sync([line("a", "one"), line("b", "two")], none, 0);
    expect(t.sync([line("b", "two")], none, 7)).toEqual([
      {
        source: "transcript_correction",
        eventId: "a.correction.1",
        timestamp: 7,
        content: deletedLineText,
        correctsId: "a",
      },
    ]);
    expect(t.sync([line("b", "two")], none, 8)).toEqual([]);
  });

  it("never reuses a correction id when a forgotten line comes back and changes", () => {
    const t = new TranscriptTracker();
    t.sync([line("a", "one")], none, 0);
    t.sync([], none, 1);
    t.sync([line("a", "one")], none, 2);
    expect(t.sync([line("a", "uno")], none, 3).map((e) => e.eventId)).toEqual(["a.correction.2"]);
  });

  const revision = { type: "speaker_revision", utterance_id: "a", revision: 2, new: { label: "R2" } };
  it.each([
    [
      "a waiting revision and only the label changed",
      "[R1] we ship friday",
      "[R2] we ship friday",
      revision,
      "a.speaker.2",
    ],
    [
      "the label changed but no revision waits",
      "[R1] we ship friday",
      "[R2] we ship friday",
      undefined,
      "a.correction.1",
    ],
    [
      "a revision waits but the words changed",
      "[R1] we ship friday",
      "[R2] we ship monday",
      revision,
      "a.correction.1",
    ],
    ["the waiting record has no revision number", "[R1] hi", "[R2] hi", { type: "speaker_revision" }, "a.correction.1"],
  ])("%s: %s", (_name, before, after, waiting, expectedId) => {
    const t = new TranscriptTracker();
    t.sync([line("a", before)], none, 0);
    const [event] = t.sync([line("a", after)], (id) => (id === "a" ? waiting : undefined), 5);
    expect(event?.eventId).toBe(expectedId);
    expect(event?.correctsId).toBe("a");
    if (expectedId.includes(".speaker.")) {
      expect(event?.source).toBe("speaker_revision");
      expect(JSON.parse(event?.content ?? "")).toEqual(revision);
    } else {
      expect(event).toMatchObject({ source: "transcript_correction", content: after });
    }
  });

  it("skips a new line whose [timestamp, text] pair was restored, and only that pair", () => {
    const t = new TranscriptTracker();
    t.restore([[10, "[Mic] saved"]]);
    const events = t.sync([line("a", "[Mic] saved", 10), line("b", "[Mic] saved", 11)], none, 0);
    expect(events.map((e) => e.eventId)).toEqual(["b"]);
  });

  it("keeps the pairs of the latest sync, or the restored ones before any sync", () => {
    const t = new TranscriptTracker();
    t.restore([[1, "old"]]);
    expect(t.recentPairs()).toEqual([[1, "old"]]);
    t.sync([line("a", "old", 1), line("b", "new", 2)], none, 0);
    expect(t.recentPairs()).toEqual([
      [1, "old"],
      [2, "new"],
    ]);
  });
});
