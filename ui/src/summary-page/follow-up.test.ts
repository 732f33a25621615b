import { describe, expect, it } from "vitest";
import {
  checkRecipients,
  composeFollowUpBody,
  composeUrl,
  cutSentence,
  isPlainAddress,
  recapSentences,
  splitAddresses,
} from "./follow-up";

const generic = "Hi,\n\nThanks for the meeting. I wanted to follow up on our discussion.\n\nBest,";

describe("composeFollowUpBody", () => {
  it.each([
    ["no summary", null, generic],
    ["an empty summary", "", generic],
    ["a summary of headings and code only", "## Summary\n```\nconst a = 1;\n```\n---", generic],
    [
      "a summary of three sentences and more",
      "### Summary\nWe chose **Vendor A**. Budget is [approved](https://x.test)!\n\n## Next Steps\n- Dana sends the deck\n- Lee books the room",
      "Hi,\n\nThanks for the meeting. Here is a brief recap:\n\n- We chose Vendor A.\n- Budget is approved!\n- Dana sends the deck\n\nBest,",
    ],
    [
      "a summary that repeats itself",
      "Budget approved.\n- budget approved.\n> Budget approved. Hiring paused.",
      "Hi,\n\nThanks for the meeting. Here is a brief recap:\n\n- Budget approved.\n- Hiring paused.\n\nBest,",
    ],
  ])("with %s", (_, summary, body) => {
    expect(composeFollowUpBody(summary)).toBe(body);
  });
});

describe("recapSentences", () => {
  it("skips fenced code and headings, and strips list markers, check boxes and images", () => {
    const summary = "# Title\n```js\nSkipped sentence.\n```\n1. [x] ![chart](c.png) Sales grew\n| a | b |\nDone.";
    expect(recapSentences(summary, 5)).toEqual(["chart Sales grew", "Done."]);
  });
});

describe("cutSentence", () => {
  const words = (n: number) => Array.from({ length: n }, () => "word").join(" ");
  it.each([
    ["a short sentence", "Short.", "Short."],
    ["exactly 240 characters", "x".repeat(240), "x".repeat(240)],
    ["a long sentence of words, cut at a word", words(60), `${words(48)}…`],
    ["a long word run, cut hard", `${"a".repeat(100)} ${"b".repeat(200)}`, `${"a".repeat(100)} ${"b".repeat(139)}…`],
    ["a space just at 70 %", `${"a".repeat(168)} ${"b".repeat(100)}`, `${"a".repeat(168)}…`],
  ])("%s", (_, sentence, cut) => {
    expect(cutSentence(sentence)).toBe(cut);
  });
});

describe("addresses", () => {
  it.each([
    ["dana@example.com", true],
    ["first.last+tag@mail.example.co.uk", true],
    ["dana@example", false],
    ["Dana <dana@example.com>", false],
    ["dana@@example.com", false],
    ["dana example@x.com", false],
    ["@example.com", false],
    ["dana@-example.com", false],
  ])("%j is a plain address: %s", (text, plain) => {
    expect(isPlainAddress(text)).toBe(plain);
  });

  it("splits lists on commas and semicolons and drops blanks", () => {
    expect(splitAddresses(" a@x.io; b@x.io ,, c@x.io ;")).toEqual(["a@x.io", "b@x.io", "c@x.io"]);
  });

  it.each([
    [{ to: "", cc: "", bcc: "" }, "Recipient required"],
    [{ to: " ; ", cc: "", bcc: "" }, "Recipient required"],
    [{ to: "a@x.io, nope", cc: "", bcc: "" }, "Recipient required"],
    [{ to: "nope", cc: "bad", bcc: "" }, "Recipient required"],
    [{ to: "a@x.io", cc: "bad", bcc: "" }, "Invalid recipient"],
    [{ to: "a@x.io", cc: "", bcc: "c@x.io; bad" }, "Invalid recipient"],
  ])("refuses %j with %j", (fields, title) => {
    const check = checkRecipients(fields);
    expect(check.ok ? undefined : check.title).toBe(title);
  });

  it("accepts valid lists", () => {
    expect(checkRecipients({ to: "a@x.io;b@x.io", cc: "c@x.io", bcc: "" })).toEqual({
      ok: true,
      to: ["a@x.io", "b@x.io"],
      cc: ["c@x.io"],
      bcc: [],
    });
  });
});

describe("composeUrl", () => {
  it("carries every filled key, encoded, and leaves out empty ones", () => {
    const url = composeUrl({
      to: ["a@x.io", "b@x.io"],
      cc: [],
      bcc: ["c@x.io"],
      subject: "Q3 plan & budget",
      body: "Hi,\n\n- 50% done",
      account: "me@x.io",
    });
    expect(url).toBe(
      "https://mail.google.com/mail/?view=cm&fs=1&to=a%40x.io%2Cb%40x.io&bcc=c%40x.io&su=Q3%20plan%20%26%20budget&body=Hi%2C%0A%0A-%2050%25%20done&authuser=me%40x.io",
    );
    const parsed = new URL(url);
    expect(parsed.searchParams.get("body")).toBe("Hi,\n\n- 50% done");
  });

  it.each([[undefined], ["not an address"], [""]])("leaves out the account %j", (account) => {
    const url = composeUrl({ to: ["a@x.io"], cc: [], bcc: [], subject: "", body: "", account });
    expect(url).toBe("https://mail.google.com/mail/?view=cm&fs=1&to=a%40x.io");
  });
});
