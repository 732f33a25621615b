import { describe, expect, it } from "vitest";
import { canSendFeedback, commentLimit, feedbackArgs, noRatings } from "./feedback";

describe("feedback", () => {
  it.each([
    [noRatings, "", false],
    [noRatings, "   ", false],
    [noRatings, "Great recap", true],
    [{ ...noRatings, Speed: 2 }, "", true],
  ])("with %j and %j can be sent: %s", (ratings, comment, can) => {
    expect(canSendFeedback(ratings, comment)).toBe(can);
  });

  it("sends unrated and empty as null", () => {
    expect(feedbackArgs("c1", { ...noRatings, Accuracy: 4 }, "  ")).toEqual({
      conversationId: "c1",
      helpfulness: null,
      accuracy: 4,
      relevance: null,
      speed: null,
      comment: null,
    });
  });

  it("sends every rating and a trimmed comment of at most 4,000 characters", () => {
    const args = feedbackArgs("c1", { Helpfulness: 5, Accuracy: 1, Relevance: 3, Speed: 2 }, ` ${"x".repeat(4100)}`);
    expect(args).toMatchObject({ helpfulness: 5, accuracy: 1, relevance: 3, speed: 2 });
    expect(args.comment).toBe("x".repeat(commentLimit));
  });
});
