import { describe, expect, it } from "vitest";
import { codeSegments, mapProse } from "./code-spans";

// Each segment as its kind and text, for reading the cases.
const parts = (text: string) => codeSegments(text).map((s) => [s.kind, text.slice(s.start, s.end)]);

describe("codeSegments", () => {
  it.each([
    ["plain prose", "Hello", [["prose", "Hello"]]],
    [
      "an inline span",
      "Use `x` now",
      [
        ["prose", "Use "],
        ["inline", "`x`"],
        ["prose", " now"],
      ],
    ],
    [
      "a span closed only by a run of the same length",
      "a ``b`c`` d",
      [
        ["prose", "a "],
        ["inline", "``b`c``"],
        ["prose", " d"],
      ],
    ],
    ["an unmatched backtick is prose", "it`s", [["prose", "it`s"]]],
    [
      "a closed fence",
      "Hi\n```js\nx\n```\nBye",
      [
        ["prose", "Hi\n"],
        ["fence", "```js\nx\n```"],
        ["prose", "\nBye"],
      ],
    ],
    ["a fence closed only by as many backticks or more", "````\n```\n````", [["fence", "````\n```\n````"]]],
    [
      "an unclosed fence runs to the end",
      "Hi\n```\nx\ny",
      [
        ["prose", "Hi\n"],
        ["fence", "```\nx\ny"],
      ],
    ],
    ["backticks inside an info string open no fence", "```a```", [["inline", "```a```"]]],
  ])("%s", (_, text, expected) => {
    expect(parts(text)).toEqual(expected);
  });
});

describe("mapProse", () => {
  it.each([
    ["changes prose and keeps code", "a `a` a\n```\na\n```", true, "b `a` b\n```\na\n```"],
    ["can treat inline code as prose", "a `a` a\n```\na\n```", false, "b `b` b\n```\na\n```"],
  ])("%s", (_, text, inline, expected) => {
    expect(mapProse(text, (prose) => prose.replaceAll("a", "b"), inline)).toBe(expected);
  });
});
