import { describe, expect, it } from "vitest";
import { encodeResumeState, isSaved, parseResumeState, type ResumeState } from "./resume-state";
import type { JournalEvent } from "./types";

const state: ResumeState = {
  messageIds: ["user-1-1", "assistant-1-1"],
  transcript: [[100, "[Mic] hello"]],
  attachmentRevision: "rev-9",
  modePrompt: "Be brief.",
};

describe("resume state", () => {
  it("reads back what it wrote", () => {
    expect(parseResumeState(encodeResumeState(state))).toEqual(state);
  });

  it.each([
    ["not JSON", "{", undefined],
    ["not an object", "[1,2]", undefined],
    ["fields missing", "{}", { messageIds: [], transcript: [], attachmentRevision: null, modePrompt: null }],
    [
      "entries of the wrong shape dropped",
      JSON.stringify({ messageIds: ["a", 3], transcript: [[1, "x"], [1], ["1", "y"]], attachmentRevision: 5 }),
      { messageIds: ["a"], transcript: [[1, "x"]], attachmentRevision: null, modePrompt: null },
    ],
  ])("parses %s", (_name, text, expected) => {
    expect(parseResumeState(text)).toEqual(expected);
  });

  const ev = (source: JournalEvent["source"], eventId: string, content: string, timestamp = 5): JournalEvent => ({
    source,
    eventId,
    timestamp,
    content,
  });
  it.each([
    ["a saved question", ev("typed_question", "user-1-1", "q"), true],
    ["a saved answer", ev("assistant_generation", "assistant-1-1", "a"), true],
    ["a new question", ev("typed_question", "user-2-2", "q"), false],
    ["the saved mode prompt", ev("mode_prompt", "uuid", "Be brief."), true],
    ["an empty mode prompt", ev("mode_prompt", "uuid", "(none)"), true],
    ["another mode prompt", ev("mode_prompt", "uuid", "Be long."), false],
    ["a saved transcript line", ev("transcript_final", "line-x", "[Mic] hello", 100), true],
    ["the same text at another time", ev("transcript_final", "line-x", "[Mic] hello", 101), false],
    ["a correction", ev("transcript_correction", "line-x.correction.1", "[Mic] hello", 100), false],
  ])("%s is saved: %s", (_name, event, expected) => {
    expect(isSaved(event, state)).toBe(expected);
  });
});
