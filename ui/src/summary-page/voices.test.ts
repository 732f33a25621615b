import { describe, expect, it } from "vitest";
import type { StoredEntry } from "../summary/card";
import { formatTalkTime, lineVoice, representativeQuote, suggestName, talkTimes, voiceFacts } from "./voices";

let next = 0;
const line = (text: string, timestamp: number, speakerTag?: string): StoredEntry => ({
  id: `e${next++}`,
  text,
  timestamp,
  ...(speakerTag === undefined ? {} : { speakerTag }),
});

describe("lineVoice", () => {
  it.each([
    [line("[R2] hello", 0), "R2"],
    [line("[r12] hello", 0), "R12"],
    [line("[Mic] hello", 0), undefined],
    [line("[Speaker] hello", 0), undefined],
    [line("hello", 0, "r3"), "R3"],
    [line("hello", 0, "mic"), undefined],
    [line("[R1] hello", 0, "R4"), "R1"],
  ])("%j → %s", (entry, voice) => {
    expect(lineVoice(entry)).toBe(voice);
  });
});

describe("talkTimes", () => {
  it("sums the time from each line of a voice to the next line of anyone", () => {
    const entries = [
      line("[R1] one", 0),
      line("[Mic] two", 5_000),
      line("[R1] three", 9_000),
      line("[R2] four", 70_000),
      line("[R1] five", 75_000),
    ];
    expect(Object.fromEntries(talkTimes(entries))).toEqual({ R1: 5_000 + 61_000, R2: 5_000 });
  });

  it("counts nothing across a resume marker, for the last line, or backwards in time", () => {
    const entries = [
      line("[R1] before the pause", 1_000),
      line("[--- Resumed at 10:42 ---]", 600_000),
      line("[R1] after", 600_500),
      line("[R2] clock went back", 600_000),
      line("[R2] last", 700_000),
    ];
    expect(Object.fromEntries(talkTimes(entries))).toEqual({ R1: 0, R2: 100_000 });
  });
});

describe("formatTalkTime", () => {
  it.each([
    [0, "0s"],
    [400, "0s"],
    [45_000, "45s"],
    [59_600, "1m 0s"],
    [125_000, "2m 5s"],
    [3_725_000, "62m 5s"],
  ])("%i ms → %j", (ms, text) => {
    expect(formatTalkTime(ms)).toBe(text);
  });
});

describe("representativeQuote", () => {
  const long = "This sentence is long enough to stand for the voice.";
  it.each([
    [[long, "short"], long],
    [["short", "a longer second line", "mid line"], "a longer second line"],
    [["same", "also"], "same"],
    [[], ""],
  ])("of %j is %j", (lines, quote) => {
    expect(representativeQuote(lines)).toBe(quote);
  });
});

describe("suggestName", () => {
  it.each([
    [["Hi all, I'm Dana from sales."], "Dana"],
    [["i’m Priya"], "Priya"],
    [["Yes I am Marco."], "Marco"],
    [["This is Ana speaking"], "Ana"],
    [["My name's O'Brien-"], "O'Brien"],
    [["my name is Lee"], "Lee"],
    [["I'm Sorry, I'm Kim"], "Kim"],
    [["I'm Not sure", "I am Going to check"], undefined],
    [["I'm dana"], undefined],
    [["Jim is here"], undefined],
    [["Priam I'm"], undefined],
    [["first line", "Later: this is Zoe."], "Zoe"],
  ])("in %j suggests %s", (lines, name) => {
    expect(suggestName(lines)).toBe(name);
  });
});

describe("voiceFacts", () => {
  it("describes each asked voice from its own lines", () => {
    const entries = [
      line("[R1] Hello, I'm Dana.", 0),
      line("[R2] Hi", 2_000),
      line("[R1] The numbers for the third quarter look strong overall.", 3_000),
      line("[Mic] ok", 10_000),
    ];
    expect(voiceFacts(entries, ["R1", "r2", "R9"])).toEqual([
      {
        clusterId: "R1",
        talkMs: 9_000,
        turns: 2,
        quote: "The numbers for the third quarter look strong overall.",
        suggestion: "Dana",
      },
      { clusterId: "r2", talkMs: 1_000, turns: 1, quote: "Hi", suggestion: undefined },
      { clusterId: "R9", talkMs: 0, turns: 0, quote: "", suggestion: undefined },
    ]);
  });
});
