import { describe, expect, it } from "vitest";
import { withoutSources } from "./answer-text";

describe("withoutSources", () => {
  it.each([
    [
      "a plain line",
      "**Budget review** agreed the Q3 numbers.\n\nSources: Budget review",
      "**Budget review** agreed the Q3 numbers.",
    ],
    [
      "a bold heading with a list",
      "Ana sends them.\n\n**Sources:**\n- Budget review\n- Weekly sync",
      "Ana sends them.",
    ],
    ["a markdown heading", "Two meetings.\n\n### Sources\n- Weekly sync", "Two meetings."],
    ["a single source", "Yes.\nSource: Weekly sync", "Yes."],
  ])("drops a trailing section opened by %s", (_, text, expected) => {
    expect(withoutSources(text)).toBe(expected);
  });

  it.each([
    ["a sentence that starts with the word", "Sources of revenue were discussed in **Quarterly planning**."],
    ["the word inside a line", "We looked at the source code and the sources list."],
    ["no section at all", "Nothing relevant was found in your meetings."],
  ])("keeps %s", (_, text) => {
    expect(withoutSources(text)).toBe(text);
  });
});
