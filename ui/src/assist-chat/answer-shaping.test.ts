import { describe, expect, it } from "vitest";
import { fenceSpeakable, speakableBody, usesFirstPerson, whatToSayAnswer } from "./answer-shaping";

const fence = "```";

describe("reducing an answer to the words to say", () => {
  it("keeps only the greeting of a lead-in, one block and a trailing explanation", () => {
    const answer = `Say:\n${fence}\nHi everyone, thanks for joining.\n${fence}\nThis opens warmly and sets the agenda.`;
    expect(whatToSayAnswer(answer)).toBe(`Say:\n${fence}\nHi everyone, thanks for joining.\n${fence}`);
  });

  it.each([
    [
      "the block after the last lead-in",
      `Say:\n${fence}\nfirst\n${fence}\nThen add:\n${fence}\nextra\n${fence}\nYou can say:\n${fence}\nlast\n${fence}`,
      "last",
    ],
    ["a lead-in in bold, separated by a blank line", `**Say this:**\n\n${fence}\nbold lead\n${fence}`, "bold lead"],
    [
      "not a lead-in written inside code",
      `${fence}python\nprint("Say:")\n${fence}\nSay:\n${fence}\nthe words\n${fence}`,
      "the words",
    ],
    [
      "the first block when no lead-in is followed by a fence",
      `Intro.\n${fence}\nfirst block\n${fence}\nSay:\nno fence here\n${fence}\nsecond\n${fence}`,
      "first block",
    ],
    ["the whole text without blocks", "Just say hello to everyone.", "Just say hello to everyone."],
    ["a block left open at the end", `Say:\n${fence}\nunfinished words`, "unfinished words"],
    ["a block opened on the lead-in's line", `Say: ${fence}\nsame line\n${fence}`, "same line"],
    ["a language tag on the lead-in's line", `Say: ${fence}text\ntagged\n${fence}`, "tagged"],
    ["a lead-in whose next line is prose", `Say:\nplain words\n\n${fence}js\ncode()\n${fence}`, "code()"],
  ])("takes %s", (_name, answer, body) => {
    expect(speakableBody(answer)).toBe(body);
  });
});

describe("fencing an answer meant to be spoken", () => {
  it("leaves an answer with a fence alone", () => {
    const answer = `Say:\n${fence}\nHello.\n${fence}`;
    expect(fenceSpeakable(answer)).toBe(answer);
  });

  it("fences the paragraph after a say line, in any case", () => {
    expect(fenceSpeakable("Some context.\n\nYOU CAN SAY:\n\nWe ship Friday.\nThanks.\n\nWhy: dates matter.")).toBe(
      `Some context.\n\nYOU CAN SAY:\n\n${fence}\nWe ship Friday.\nThanks.\n${fence}\n\nWhy: dates matter.`,
    );
  });

  it("fences a first-person answer as a whole", () => {
    expect(fenceSpeakable("I think the beta is ready.\n")).toBe(`${fence}\nI think the beta is ready.\n${fence}`);
  });

  it("leaves an answer without first-person words alone", () => {
    expect(fenceSpeakable("The beta ships on Friday.")).toBe("The beta ships on Friday.");
  });
});

describe("first-person words", () => {
  it.each([
    ["I agree", true],
    ["Yes, I'm in", true],
    ["I’ve seen it", true],
    ["Then I'll send it", true],
    ["I'd rather wait", true],
    ["That is my point", true],
    ["We ship", true],
    ["we're close", true],
    ["Our plan", true],
    ["Item one is done", false],
    ["i think", false],
    ["Mystery owners", false],
    ["Weekly sync", false],
  ])("%j → %s", (text, expected) => {
    expect(usesFirstPerson(text)).toBe(expected);
  });
});
