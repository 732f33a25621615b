import { describe, expect, it } from "vitest";
import { TranscriptAttributor } from "./transcript-attributor";

// Tags one speech frame every 32 ms from `start` per character: "m" mic, "s" speaker, "." none.
function history(pattern: string, start = 10_000) {
  const attributor = new TranscriptAttributor(() => 0);
  [...pattern].forEach((c, i) => {
    const at = start + i * 32;
    if (c !== ".") attributor.trackSpeechTag(c === "m" ? "mic" : "speaker", at);
    attributor.setLastFrameCaptureTs(at);
  });
  // The latest capture sits past the finalisation lag.
  attributor.setLastFrameCaptureTs(start + pattern.length * 32 + 400);
  return attributor;
}

describe("TranscriptAttributor", () => {
  it.each([
    ["mmmmmsss", "[Mic] hi"],
    ["mmmsssss", "[Speaker] hi"],
    ["mmmssssmmmm", "[Mic] hi"],
    ["ssmm", "[Mic] hi"],
  ])("prefixes by the source with more tags (%s)", (pattern, line) => {
    expect(history(pattern).ensureTaggedTranscript("hi", undefined)).toBe(line);
  });

  it("keeps a tagged text and prefers a known source", () => {
    const a = history("mmmm");
    expect(a.ensureTaggedTranscript("[R2] yes", undefined)).toBe("[R2] yes");
    expect(a.ensureTaggedTranscript("yes", "speaker", "R3")).toBe("[R3] yes");
    expect(new TranscriptAttributor(() => 0).ensureTaggedTranscript("yes", undefined)).toBe("yes");
  });

  it("splits a final between two long runs in proportion, and drops short runs into their neighbour", () => {
    const a = history("m".repeat(30) + "s".repeat(5) + "m".repeat(10) + "s".repeat(45));
    expect(a.emitFinalParts("one two three four five six seven eight nine ten")).toEqual([
      "[Mic] one two three four five",
      "[Speaker] six seven eight nine ten",
    ]);
  });

  it("gives the whole text to the longest run when there are fewer words than runs", () => {
    const a = history("m".repeat(30) + "s".repeat(40) + "m".repeat(25));
    expect(a.emitFinalParts("hello there")).toEqual(["[Speaker] hello there"]);
  });

  it("moves the window on after a final: tags already used give no prefix again", () => {
    const a = history("s".repeat(30));
    expect(a.emitFinalParts("first line")).toEqual(["[Speaker] first line"]);
    expect(a.emitFinalParts("second line")).toEqual(["second line"]);
  });
});
