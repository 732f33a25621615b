import { describe, expect, it } from "vitest";
import { fallbackSummary, fallbackTitle } from "./fallback";
import { firstBalancedObject, parseSummaryReply } from "./reply";

describe("reading the summary reply", () => {
  it.each([
    ["a plain object", '{"title":"Q3","content":"## Notes"}', { title: "Q3", content: "## Notes" }],
    ["inside a json fence", '```json\n{"title":"Q3","content":"x"}\n```', { title: "Q3", content: "x" }],
    [
      "after a think block",
      '<think>draft {"title":"no"}</think>\n{"title":"Q3","content":"x"}',
      { title: "Q3", content: "x" },
    ],
    ["with text around it", 'Here you go: {"title":"Q3","content":"x"} Thanks!', { title: "Q3", content: "x" }],
    [
      "with braces and quotes in strings",
      '{"title":"a } b","content":"say \\"{hi}\\""} {"x":1}',
      { title: "a } b", content: 'say "{hi}"' },
    ],
    [
      "with extra keys from the service",
      '{"title":"T","content":"C","source":"local-stand-in"}',
      { title: "T", content: "C" },
    ],
  ])("%s", (_, reply, expected) => {
    expect(parseSummaryReply(reply)).toEqual(expected);
  });

  it.each([
    ["no object", "just text"],
    ["an unclosed object", '{"title":"Q3","content":"x"'],
    ["broken JSON", "{title: Q3}"],
    ["no content", '{"title":"Q3"}'],
    ["a title that is not text", '{"title":3,"content":"x"}'],
  ])("refuses %s", (_, reply) => {
    expect(parseSummaryReply(reply)).toBeUndefined();
  });

  it("finds only the first balanced object", () => {
    expect(firstBalancedObject('x {"a":{"b":1}} {"c":2}')).toBe('{"a":{"b":1}}');
  });
});

describe("the summary made without the service", () => {
  const created = new Date(2026, 2, 4, 9, 5).getTime();

  it("keeps the card's title and lists the first three lines", () => {
    const made = fallbackSummary("Weekly sync", created, ["[Mic] one", " ", "[R1] two", "three", "four"]);
    expect(made.title).toBe("Weekly sync");
    expect(made.content).toBe(
      "### Summary\n[Mic] one\n\n## Key Points\n- [Mic] one\n- [R1] two\n- three\n\n## Next Steps\n- No specific next steps mentioned.",
    );
  });

  it("names an untitled meeting after its start and says when nothing was said", () => {
    const made = fallbackSummary("  ", created, []);
    expect(made.title).toBe("Meeting - 2026-03-04 09:05");
    expect(made.title).toBe(fallbackTitle(created));
    expect(made.content).toContain(
      "A short summary was reconstructed from the transcript.\n\n## Key Points\n- No key points extracted.",
    );
  });
});
