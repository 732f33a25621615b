import { describe, expect, it } from "vitest";
import type { StoredEntry, StoredMessage } from "../summary/card";
import {
  actionItemsCopyText,
  chatCopyText,
  elapsedText,
  speakerLabel,
  transcriptCopyText,
  transcriptRows,
} from "./copy-text";

const entry = (id: string, text: string, timestamp: number, speakerTag?: string): StoredEntry => ({
  id,
  text,
  timestamp,
  ...(speakerTag === undefined ? {} : { speakerTag }),
});

describe("speakerLabel", () => {
  const names = { R1: "Dana" };
  it.each([
    [entry("a", "[R1] hi", 0), "Ana", "Dana"],
    [entry("a", "[R2] hi", 0), "Ana", "Speaker 2"],
    [entry("a", "[Mic] hi", 0), "Ana", "Ana"],
    [entry("a", "[Mic] hi", 0), undefined, "You"],
    [entry("a", "hi", 0, "mic"), undefined, "You"],
    [entry("a", "hi", 0, "R1"), undefined, "Dana"],
    [entry("a", "[Speaker] hi", 0, "mic"), undefined, "Speaker"],
    [entry("a", "hi", 0), undefined, "Speaker"],
  ])("%j with speaker %j is %j", (e, speaker, label) => {
    expect(speakerLabel(e, names, speaker)).toBe(label);
  });
});

describe("elapsedText", () => {
  it.each([
    [0, "00:00"],
    [5_999, "00:05"],
    [65_000, "01:05"],
    [3_599_000, "59:59"],
    [3_600_000, "1:00:00"],
    [37_230_000, "10:20:30"],
    [-5_000, "00:00"],
  ])("%i ms → %j", (ms, text) => {
    expect(elapsedText(ms)).toBe(text);
  });
});

describe("the transcript's copy", () => {
  it("gives each line its time since the first line, its speaker and its text", () => {
    const rows = transcriptRows(
      [
        entry("0", "  ", 500),
        entry("1", "[Mic] Hello there", 1_000),
        entry("2", "[R1] Hi", 6_000),
        entry("3", "[--- Resumed at 10:42 ---]", 900_000),
        entry("4", "[Speaker] Back again", 905_000),
      ],
      { R1: "Dana" },
      undefined,
    );
    expect(transcriptCopyText(rows)).toBe(
      [
        "[00:00] You: Hello there",
        "[00:05] Dana: Hi",
        "[--- Resumed at 10:42 ---]",
        "[15:04] Speaker: Back again",
      ].join("\n"),
    );
  });

  it("is empty without lines", () => {
    expect(transcriptCopyText(transcriptRows([], {}, undefined))).toBe("");
  });
});

describe("the chat's copy", () => {
  it("keeps the questions and answers only", () => {
    const messages: StoredMessage[] = [
      { id: "s", role: "system", content: "[Meeting Meta] Verified speaker name: Ana", timestamp: 0 },
      { id: "q", role: "user", content: " What was decided? ", timestamp: 1 },
      { id: "a", role: "assistant", content: "Vendor A.\n\n- Budget ok", timestamp: 2 },
    ];
    expect(chatCopyText(messages)).toBe("You: What was decided?\nBrisvale: Vendor A.\n\n- Budget ok");
  });
});

describe("the action items' copy", () => {
  it("is a list", () => {
    expect(actionItemsCopyText(["Send the deck", "Book the room"])).toBe("- Send the deck\n- Book the room");
  });
});
