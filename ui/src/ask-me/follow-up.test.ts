import { describe, expect, it } from "vitest";
import { isFollowUp, withPreviousExchange } from "./follow-up";

describe("isFollowUp", () => {
  it.each([
    ["tell me more", true],
    ["Could you Explain the budget decision from the quarterly planning meeting with finance?", true],
    ["describe the hiring loop", true],
    ["walk me through it IN DETAIL", true],
    ["please go deeper", true],
    ["what about that", true],
    ["who owns them now", true],
    ["and these?", true],
    ["what did the finance team decide about it last quarter", false],
    ["calendar", false],
    ["expansion plans for next year", false],
    ["itinerary for the offsite", false],
    ["the explained variance", false],
  ])("%j → %s", (question, expected) => {
    expect(isFollowUp(question)).toBe(expected);
  });
});

describe("withPreviousExchange", () => {
  const previous = { question: "What did we decide on pricing?", answer: "A".repeat(1000) };

  it("puts the previous question and the start of its answer in front of a follow-up", () => {
    expect(withPreviousExchange("tell me more", previous)).toBe(
      'For context, the user previously asked: "What did we decide on pricing?"\n' +
        `and you answered: "${"A".repeat(900)}"\n\nNow the user says: tell me more`,
    );
  });

  it.each([
    ["a question that stands alone", "How many meetings did I have in March?", previous],
    ["a follow-up without a previous exchange", "tell me more", null],
  ])("leaves %s as it is", (_, question, prev) => {
    expect(withPreviousExchange(question, prev)).toBe(question);
  });
});
