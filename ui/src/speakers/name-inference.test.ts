import { describe, expect, it } from "vitest";
import type { InferredName } from "./name-inference";
import { inferNames, nameStopList, usedInferredNames } from "./name-inference";

const lines = (...texts: string[]) => texts.map((text) => ({ text }));
const named = (voice: string, name: string, score: number): InferredName => ({
  voice,
  name,
  score,
  confidence: score >= 3 ? "high" : "medium",
});

describe("inferNames", () => {
  it.each<[string, string[], InferredName[]]>([
    [
      "a greeting answered by the next voice scores 2 (medium)",
      ["[R1] Hi Dana, welcome aboard", "[R2] Thanks, glad to be here"],
      [named("R2", "Dana", 2)],
    ],
    [
      "the answerer's own introduction raises it to 5",
      ["[R1] Hi Dana, welcome aboard", "[R2] Thanks, I'm Dana from sales"],
      [named("R2", "Dana", 5)],
    ],
    ["a self-introduction alone scores 3", ["[R3] Hello everyone, my name is Priya"], [named("R3", "Priya", 3)]],
    [
      "each introduction phrase counts",
      ["[R1] this is Omar", "[R2] It's Lena here"],
      [named("R1", "Omar", 3), named("R2", "Lena", 3)],
    ],
    ["a curly apostrophe reads as one", ["[R1] I\u2019m Dana"], [named("R1", "Dana", 3)]],
    ["the microphone never introduces a voice", ["[Mic] I'm Dana"], []],
    ["a voice without a number collects nothing", ["[Speaker] I'm Dana"], []],
    ["an upper-case phrase is no introduction", ["[R1] THIS IS Dana"], []],
    ["a lower-case name is no name", ["[R1] i'm dana"], []],
    ["a two-letter word is no name", ["[R1] I'm Al"], []],
    ["a name must be a whole word", ["[R1] I'm DanaX"], []],
    ["the user's greeting names the voice that answers", ["[Mic] Hi Dana", "[R1] Hi, yes"], [named("R1", "Dana", 2)]],
    [
      "the answerer gets one more when it also spoke just before",
      ["[R1] Sorry, I'm late", "[Mic] Hey, Dana", "[R1] No problem"],
      [named("R1", "Dana", 3)],
    ],
    [
      "a name opening a question is addressed",
      ["[R2] We shipped it", "[R1] Dana, can you share the numbers?", "[R2] Sure"],
      [named("R2", "Dana", 3)],
    ],
    ["an opening name needs one of the question words", ["[R1] Dana, the numbers", "[R2] Sure"], []],
    [
      "microphone and same-voice lines are passed over to find the answerer",
      ["[R1] Good morning Dana", "[Mic] morning", "[R1] anyway", "[R2] Morning all"],
      [named("R2", "Dana", 2)],
    ],
    [
      "an answer after three lines is too late",
      ["[R1] Good morning Dana", "[Mic] morning", "[R1] anyway", "[Mic] so", "[R2] Morning all"],
      [],
    ],
    [
      "lines without a source or text are skipped before looking ahead",
      ["[R1] Cheers Dana", "no prefix here", "[R1]   ", "[R2] cheers"],
      [named("R2", "Dana", 2)],
    ],
    [
      "a name given to two voices goes to the higher score",
      ["[R1] I'm Dana", "[R2] I'm Dana", "[R2] yes, I am Dana"],
      [named("R2", "Dana", 6)],
    ],
    ["a tie between a voice's two names names nothing", ["[R1] I'm Dana", "[R1] I'm Eric"], []],
    [
      "a clear lead wins over a rival name",
      ["[R1] I'm Dana", "[R1] I am Dana", "[R1] this is Eric"],
      [named("R1", "Dana", 6)],
    ],
    ["counter-points cancel a voice's own introduction", ["[R1] I'm Dana", "[R1] thanks Dana"], []],
  ])("%s", (_, texts, expected) => {
    expect(inferNames(lines(...texts))).toEqual(expected);
  });

  it.each(["Monday", "January", "Brisvale", "Everyone", "Seven", "Sorry", "Great", "Honestly", "Madam"])(
    "the stop-listed word %s is never a name",
    (word) => {
      expect(nameStopList.has(word.toLowerCase())).toBe(true);
      expect(inferNames(lines(`[R1] I'm ${word}`))).toEqual([]);
    },
  );

  it("highest scores are placed first", () => {
    const result = inferNames(lines("[R1] I'm Omar", "[R2] I'm Lena", "[R2] I am Lena"));
    expect(result.map((n) => [n.voice, n.score])).toEqual([
      ["R2", 6],
      ["R1", 3],
    ]);
  });
});

describe("usedInferredNames", () => {
  it("uses only names of high confidence", () => {
    expect(usedInferredNames(lines("[R1] Hi Dana", "[R2] Hello", "[R3] I'm Omar"))).toEqual({ R3: "Omar" });
  });
});
