import { describe, expect, it } from "vitest";
import { insightTranscript, meetingInsightPrompt, withoutEmoji } from "./insight";

describe("the insight question", () => {
  it("asks the meeting runtime about the clicked bubble in four lines", () => {
    expect(meetingInsightPrompt("line-7", "[R1] We ship Friday.").split("\n")).toEqual([
      "Give a brief, direct insight about the clicked transcript bubble [line-7].",
      "Use the canonical meeting context for background only. Answer this bubble, not a different later topic.",
      "Keep the answer to two sentences maximum.",
      "Clicked bubble: [R1] We ship Friday.",
    ]);
  });

  it("numbers at most the 50 lines before the clicked one and marks the focus", () => {
    const before = Array.from({ length: 60 }, (_, i) => `line ${i + 1}`);
    const transcript = insightTranscript(before, "the focus");
    expect(transcript.startsWith("<meeting_context>\n[1] line 11\n")).toBe(true);
    expect(transcript).toContain(
      "[50] line 60\n</meeting_context>\n\n<current_focus>\nthe focus  ← ANSWER THIS\n</current_focus>",
    );
    expect(transcript).not.toContain("line 10\n");
  });

  it("gives just the line when nothing came before it", () => {
    expect(insightTranscript([], "the focus")).toBe("<current_focus>\nthe focus\n</current_focus>");
  });

  it.each([
    ["Great 🎉 news", "Great news"],
    ["Flag 🇩🇪 here", "Flag here"],
    ["Sun ☀️ out", "Sun out"],
    ["No emoji.", "No emoji."],
  ])("removes emoji from %j", (text, clean) => {
    expect(withoutEmoji(text)).toBe(clean);
  });
});
