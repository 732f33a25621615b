import { describe, expect, it } from "vitest";
import { highlightParts, withSpeakerNames } from "./snippet";

describe("speaker names in snippets", () => {
  it.each([
    ["[Mic] let's start", { user: "Ada Lovelace", speaker: undefined }, "Ada Lovelace let's start"],
    ["[Mic] let's start", { user: undefined, speaker: undefined }, "You let's start"],
    ["[Mic] hi", { user: "  ", speaker: undefined }, "You hi"],
    ["…ok [Speaker] sounds good", { user: "Ada", speaker: "Grace Hopper" }, "…ok Grace Hopper sounds good"],
    ["[Speaker] sounds good", { user: "Ada", speaker: undefined }, "Speaker sounds good"],
    ["[R12] agreed [R3] me too", { user: "Ada", speaker: "Grace" }, "Speaker 12 agreed Speaker 3 me too"],
    ["[R123] three digits stay", { user: "Ada", speaker: undefined }, "[R123] three digits stay"],
    ["[Mic] a [Speaker] b [Mic] c", { user: "Ada", speaker: "Bo" }, "Ada a Bo b Ada c"],
    // A name is text, not a replacement pattern.
    ["[Mic] said", { user: "$& $1", speaker: undefined }, "$& $1 said"],
    ["no markers here", { user: "Ada", speaker: "Bo" }, "no markers here"],
  ])("%j with %j reads %j", (snippet, names, expected) => {
    expect(withSpeakerNames(snippet, names)).toBe(expected);
  });
});

describe("highlighting the query", () => {
  const marked = (text: string, query: string) =>
    highlightParts(text, query)
      .map((p) => (p.match ? `<${p.text}>` : p.text))
      .join("|");

  it.each([
    ["The Budget review and budget", "budget", "The |<Budget>| review and |<budget>"],
    ["budget", "budget", "<budget>"],
    ["nothing", "budget", "nothing"],
    ["plain", "   ", "plain"],
    ["costs (q3) rose", "(q3)", "costs |<(q3)>| rose"],
    ["a.b axb", "a.b", "<a.b>| axb"],
    ["", "x", ""],
    ["Straße STRASSE", "straße", "<Straße>| STRASSE"],
  ])("%j with %j", (text, query, expected) => {
    expect(marked(text, query)).toBe(expected);
  });
});
