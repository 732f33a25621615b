import { describe, expect, it } from "vitest";
import { sendBlock, sendButton, wordCount } from "./send-limits";

describe("the limits on sending", () => {
  it("counts words split on any white space", () => {
    expect(wordCount("  one\ttwo\n\nthree  ")).toBe(3);
    expect(wordCount("   ")).toBe(0);
  });

  it.each([
    ["2,000 words pass", "w ".repeat(2000), false, undefined],
    [
      "2,001 words are over the limit",
      "w ".repeat(2001),
      false,
      { tip: "Max word limit is 2,000 words", label: "Send unavailable: message is over 2,000 words" },
    ],
    [
      "a full queue blocks",
      "hi",
      true,
      { tip: "AI request queue full", label: "Send unavailable: AI request queue full" },
    ],
    [
      "the word limit is named before a full queue",
      "w ".repeat(2001),
      true,
      { tip: "Max word limit is 2,000 words", label: "Send unavailable: message is over 2,000 words" },
    ],
  ])("%s", (_name, text, full, block) => {
    expect(sendBlock(text, full)).toEqual(block);
  });

  it.each([
    [false, false, "Send", "Send message", false],
    [false, true, "Send", "Send message", false],
    [true, true, "Queue message", "Queue message", false],
    [true, false, "Stop response", "Stop response", true],
  ])("busy %s with text %s shows %s", (busy, hasText, text, label, stops) => {
    expect(sendButton(busy, hasText)).toEqual({ text, label, stops });
  });
});
