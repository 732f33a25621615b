import { describe, expect, it } from "vitest";
import { recoveredLines, recoveredTitle, transcriptBlocks, transcriptSource } from "./transcript-file";

const now = new Date(2025, 2, 4, 16, 30).getTime();
const zero = () => 0;

describe("transcriptSource", () => {
  it.each([
    ["meeting_1741100000000_ab12cd-transcript.md", "meeting_1741100000000_ab12cd", 1741100000000],
    ["sysaudio_conv_1741100000000_x9-transcript.md", "sysaudio_conv_1741100000000_x9", 1741100000000],
    ["RECOVERED_1234567890_Z-Transcript.MD", "RECOVERED_1234567890_Z", 1234567890],
  ])("%s belongs to meeting %s", (name, meetingId, startedAt) =>
    expect(transcriptSource(name, now, zero)).toEqual({ meetingId, startedAt }),
  );

  it.each([
    ["nine digits", "meeting_123456789_ab-transcript.md"],
    ["another prefix", "call_1741100000000_ab-transcript.md"],
    ["a dash in the suffix", "meeting_1741100000000_ab-cd-transcript.md"],
    ["no -transcript", "meeting_1741100000000_ab.md"],
    ["a folder in front", "x/meeting_1741100000000_ab-transcript.md"],
    ["any file", "notes.md"],
  ])("a name with %s gets a fresh id starting now", (_, name) => {
    const random = () => 0.5;
    expect(transcriptSource(name, now, random)).toEqual({ meetingId: `recovered_${now}_iiiiiiii`, startedAt: now });
  });
});

describe("transcriptBlocks", () => {
  it("reads the blocks of an exported transcript", () => {
    const file = [
      "# Live meeting transcript",
      "",
      "> Recovered from the Brisvale transcript spool. Oldest first.",
      "",
      "[R2 14:05] Let's start",
      "",
      "[Note --:--] Action items follow",
      "",
      "[Mic 9:07] Sure.",
      "Second line of the same turn.",
      "",
      "",
      "[Speaker 1 14:10] Numbered label",
    ].join("\r\n");
    expect(transcriptBlocks(file)).toEqual([
      { label: "R2", hour: 14, minute: 5, text: "Let's start\n\n[Note --:--] Action items follow" },
      { label: "Mic", hour: 9, minute: 7, text: "Sure.\nSecond line of the same turn." },
      { label: "Speaker 1", hour: 14, minute: 10, text: "Numbered label" },
    ]);
  });

  it.each([
    ["a label with an underscore", "[meeting_meta 10:00] hidden"],
    ["a blank label", "[   10:00] nothing"],
    ["no text after the bracket", "[Mic 10:00]   "],
    ["a label over 40 characters", `[${"x".repeat(41)} 10:00] long`],
    ["one-digit minutes", "[Mic 10:0] hi"],
    ["a line that is not a block", "Mic 10:00 hi"],
  ])("skips %s", (_, block) =>
    expect(transcriptBlocks(`${block}\n\n[Mic 10:01] kept`)).toEqual([
      { label: "Mic", hour: 10, minute: 1, text: "kept" },
    ]),
  );

  it("finds nothing in a file without spoken lines", () =>
    expect(transcriptBlocks("# Title\n\nJust notes.")).toEqual([]));
});

describe("recoveredLines", () => {
  const start = new Date(2025, 2, 4, 23, 50).getTime();
  const source = { meetingId: "meeting_1_ab", startedAt: start };
  const block = (hour: number, minute: number, text = "hi") => ({ label: "Mic", hour, minute, text });
  const day = (d: number, h: number, m: number) => new Date(2025, 2, d, h, m).getTime();

  it("moves the lines after midnight to the next day", () => {
    const lines = recoveredLines([block(23, 58), block(23, 59), block(0, 1, "late")], source);
    expect(lines).toEqual([
      { id: "recovered-meeting_1_ab-0", text: "[Mic] hi", timestamp: day(4, 23, 58) },
      { id: "recovered-meeting_1_ab-1", text: "[Mic] hi", timestamp: day(4, 23, 59) + 1 },
      { id: "recovered-meeting_1_ab-2", text: "[Mic] late", timestamp: day(5, 0, 1) + 2 },
    ]);
  });

  it.each([
    ["a line a minute earlier stays on the day", [block(10, 5), block(10, 4)], [day(4, 10, 5), day(4, 10, 4) + 1]],
    ["a line two minutes earlier moves on", [block(10, 5), block(10, 3)], [day(4, 10, 5), day(5, 10, 3) + 1]],
    [
      "two midnights",
      [block(23, 0), block(1, 0), block(23, 30), block(0, 10)],
      [day(4, 23, 0), day(5, 1, 0) + 1, day(5, 23, 30) + 2, day(6, 0, 10) + 3],
    ],
  ])("%s", (_, blocks, times) => expect(recoveredLines(blocks, source).map((l) => l.timestamp)).toEqual(times));

  it("keeps times distinct with the index modulo 1000", () => {
    const lines = recoveredLines(
      Array.from({ length: 1002 }, () => block(10, 0)),
      source,
    );
    expect(lines[999]?.timestamp).toBe(day(4, 10, 0) + 999);
    expect(lines[1001]?.timestamp).toBe(day(4, 10, 0) + 1);
  });
});

describe("recoveredTitle", () => {
  it("names the meeting after its start", () =>
    expect(recoveredTitle(new Date(2025, 2, 4, 9, 5).getTime())).toBe("Meeting - 2025-03-04 09:05 (recovered)"));
});
