import { describe, expect, it } from "vitest";
import { removeCitations } from "./citations";

describe("removeCitations", () => {
  it.each([
    ["trailing sources section", "Rates rose.\n\nSources:\n- https://a.example\n- B", "Rates rose."],
    ["references heading", "Rates rose.\n\n## References\n1. Paper", "Rates rose."],
    ["bold source line", "Rates rose.\n**Source:** Reuters", "Rates rose.\n**Source:** Reuters"],
    ["bold sources heading alone", "Rates rose.\n**Sources**\n- a", "Rates rose."],
    ["markdown link", "See [the report](https://x.example/r) for details.", "See for details."],
    ["angle-bracket link", "Read <https://x.example/a>.", "Read."],
    ["bare address before a full stop", "Read https://x.example/a.", "Read."],
    ["corner-bracket marker", "Rates rose【3†source】.", "Rates rose."],
    ["bracketed numbers", "Rates rose [1][2, 3].", "Rates rose."],
    ["indentation after line breaks", "One\n   two", "One\ntwo"],
    ["runs of spaces and tabs", "a  \t b", "a b"],
    ["a link that is not on the web stays", "[notes](file:///tmp/n.md)", "[notes](file:///tmp/n.md)"],
    ["task list boxes stay", "- [ ] todo\n- [x] done", "- [ ] todo\n- [x] done"],
  ])("%s", (_, input, expected) => {
    expect(removeCitations(input)).toBe(expected);
  });

  it("leaves code blocks as they are", () => {
    const code = "```python\nif x:\n    fetch('https://api.example/v1')  # [1]\n```";
    expect(removeCitations(`Use this:\n${code}\n\nSources:\n- a`)).toBe(`Use this:\n${code}`);
  });

  it("does not take a sources line inside code for the trailing section", () => {
    const text = "```\nSources:\n```\nDone";
    expect(removeCitations(text)).toBe(text);
  });
});
