import { describe, expect, it } from "vitest";
import type { StoredCard } from "../summary/card";
import { applyNameFix, countPhrase, findNameFix, namePlaces, replacePhrase } from "./name-fix";

describe("findNameFix", () => {
  it.each([
    [
      "one name everywhere",
      "Jon owns the deck. Ask Jon.",
      "John owns the deck. Ask John.",
      { from: "Jon", to: "John" },
    ],
    ["a name that grows", "Dana will call.", "Dana Smith will call.", { from: "Dana", to: "Dana Smith" }],
    ["a name that shrinks", "Ask Dana Smith today", "Ask Dana today", { from: "Dana Smith", to: "Dana" }],
    ["a name in a possessive", "Jon's plan and Jon", "John's plan and John", { from: "Jon", to: "John" }],
    ["a change of case in other words", "ana met LEE", "Anna met lee", { from: "ana", to: "Anna" }],
    ["a first and last word", "Priya", "Pria", { from: "Priya", to: "Pria" }],
    ["one of two same names, by its context", "Jon and Jon", "John and Jon", { from: "Jon and", to: "John and" }],
    ["nothing changed", "Ana met Lee.", "Ana met Lee.", undefined],
    ["only case and punctuation changed", "ana met lee", "Ana met Lee!", undefined],
    [
      "two words changed far apart",
      "Ana met Lee and the whole team on Monday",
      "Anna met Lee and the whole team on Tuesday",
      undefined,
    ],
    ["two words changed close together", "Ana met Lee", "Anna met Li", { from: "Ana met Lee", to: "Anna met Li" }],
    ["more than six words replaced", "a b c d e f g h", "s t u v w x y z", undefined],
    ["a name fixed in one place only", "Jon called Jon", "John called Jon", { from: "Jon called", to: "John called" }],
  ])("%s", (_, before, after, fix) => {
    expect(findNameFix(before, after)).toEqual(fix);
  });
});

describe("countPhrase and replacePhrase", () => {
  it.each([
    ["Jon said jon's JON", "Jon", 3, "John said John's John"],
    ["Jonathan and Jon", "Jon", 1, "Jonathan and John"],
    ["Mary-Jane and Mary Jane", "Mary Jane", 2, "John said and John said"],
    ["Ana. Lee", "Ana Lee", 0, "Ana. Lee"],
    ["price $5 (Jon)", "Jon", 1, "price $5 (John)"],
    ["no match here", "Jon", 0, "no match here"],
  ])("in %j the phrase %j occurs %i times", (text, phrase, count, replaced) => {
    expect(countPhrase(text, phrase)).toBe(count);
    const to = phrase === "Mary Jane" ? "John said" : "John";
    expect(replacePhrase(text, phrase, to)).toBe(replaced);
  });

  it("treats special characters in the replacement literally", () => {
    expect(replacePhrase("Ask Jon", "Jon", "$& and $1")).toBe("Ask $& and $1");
  });
});

const card: StoredCard = {
  id: "c1",
  title: "Sync",
  createdAt: 1,
  updatedAt: 2,
  summary: "Jon owns the deck.",
  transcript: [
    { id: "e1", text: "[Mic] Hi Jon, hi jon", timestamp: 10 },
    { id: "e2", text: "[R1] Thanks", timestamp: 20, speakerTag: "R1" },
  ],
  messages: [
    { id: "m1", role: "user", content: "What did Jon say?", timestamp: 30, source: "summary_chat" },
    { id: "m2", role: "assistant", content: "He agreed.", timestamp: 31 },
  ],
};

describe("namePlaces and applyNameFix", () => {
  it("counts the transcript lines and the messages", () => {
    expect(namePlaces(card, "Jon")).toBe(3);
    expect(namePlaces(card, "Lee")).toBe(0);
    expect(namePlaces({}, "Jon")).toBe(0);
  });

  it("fixes the summary, every line and every message, and nothing else", () => {
    const fixed = applyNameFix(card, { from: "Jon", to: "John" });
    expect(fixed.summary).toBe("John owns the deck.");
    expect(fixed.transcript?.map((e) => e.text)).toEqual(["[Mic] Hi John, hi John", "[R1] Thanks"]);
    expect(fixed.transcript?.[1]).toEqual(card.transcript?.[1]);
    expect(fixed.messages?.map((m) => m.content)).toEqual(["What did John say?", "He agreed."]);
    expect(fixed.messages?.[0]?.source).toBe("summary_chat");
    expect(card.summary).toBe("Jon owns the deck.");
  });
});
