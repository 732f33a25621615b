import { describe, expect, it } from "vitest";
import { joinPrompt, splitPrompt } from "./prompt-parts";
import { templatePrompt } from "./templates";

describe("splitting a prompt", () => {
  it.each([
    ["plain text stays the body", "Be brief.\n- and kind", { heading: null, body: "Be brief.\n- and kind" }],
    [
      "a heading line is kept apart",
      "## Priority Mode: Sales\n- Sell.\n- Close.",
      {
        heading: "## Priority Mode: Sales",
        body: "Sell.\n- Close.",
      },
    ],
    [
      "blank lines after the heading go",
      "## Priority Mode: X\n\n  - Hello",
      { heading: "## Priority Mode: X", body: "Hello" },
    ],
    [
      "only one bullet is removed",
      "## Priority Mode: X\n- - Hello",
      { heading: "## Priority Mode: X", body: "- Hello" },
    ],
    ["a heading alone has an empty body", "## Priority Mode: X", { heading: "## Priority Mode: X", body: "" }],
    [
      "a heading later in the text is body",
      "Intro\n## Priority Mode: X",
      { heading: null, body: "Intro\n## Priority Mode: X" },
    ],
    ["empty", "", { heading: null, body: "" }],
  ])("%s", (_, prompt, parts) => {
    expect(splitPrompt(prompt)).toEqual(parts);
  });
});

describe("joining a prompt", () => {
  it.each([
    [
      "a heading gets the body as its first bullet",
      { heading: "## Priority Mode: X", body: "  Sell.\n- Close. " },
      "## Priority Mode: X\n- Sell.\n- Close.",
    ],
    ["an empty body drops the heading", { heading: "## Priority Mode: X", body: " \n " }, ""],
    ["no heading: the trimmed body", { heading: null, body: "\n Be brief. \n" }, "Be brief."],
  ])("%s", (_, parts, prompt) => {
    expect(joinPrompt(parts)).toBe(prompt);
  });

  it("gives a template's prompt back unchanged after a split", () => {
    const prompt = templatePrompt("sales") ?? "";
    expect(joinPrompt(splitPrompt(prompt))).toBe(prompt);
  });
});
