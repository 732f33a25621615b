import { describe, expect, it } from "vitest";
import type { TranscriptLine } from "../../assist-chat/types";
import { emptyMemory, newLineCount, railRows, remembered, sendLines } from "./transcript";

const at = (h: number, m: number, s: number) => new Date(2025, 4, 6, h, m, s).getTime();
const line = (id: string, text: string, timestamp = at(14, 3, 7)): TranscriptLine => ({ id, text, timestamp });
const names = (voice: string) => (voice === "R1" ? "Dana" : undefined);

describe("sendLines", () => {
  it("writes each spoken line with its local time and speaker, and leaves out resume markers", () => {
    const lines = [
      line("1", "[Mic] Let's ship it", at(9, 5, 1)),
      line("2", "[R1] Agreed"),
      line("3", "[R2] When?"),
      line("4", "[Speaker] Friday"),
      line("5", "[--- Resumed at 2025-05-06T12:00:00.000Z ---]"),
      { ...line("6", "(resumed)"), isResumeDivider: true },
      line("7", "no prefix at all"),
    ];
    expect(sendLines(lines, names)).toEqual([
      { id: "1", text: "[09:05:01] You: Let's ship it" },
      { id: "2", text: "[14:03:07] Dana: Agreed" },
      { id: "3", text: "[14:03:07] Speaker 2: When?" },
      { id: "4", text: "[14:03:07] Speaker: Friday" },
      { id: "7", text: "[14:03:07] Speaker: no prefix at all" },
    ]);
  });
});

describe("what a tab was sent", () => {
  const first = sendLines([line("1", "[Mic] one"), line("2", "[R1] two")], names);

  it("counts every line as new until it was sent with the same text", () => {
    expect(newLineCount(first, emptyMemory)).toBe(2);
    const memory = remembered(emptyMemory, first, at(14, 4, 0));
    expect(newLineCount(first, memory)).toBe(0);
    const later = sendLines(
      [line("1", "[Mic] one, corrected"), line("2", "[R1] two"), line("3", "[Mic] three")],
      names,
    );
    expect(newLineCount(later, memory)).toBe(2);
  });

  it("marks each send after its last line", () => {
    const once = remembered(emptyMemory, first, at(14, 4, 0));
    const twice = remembered(once, first.slice(0, 1), at(14, 9, 30));
    expect(twice.sends).toEqual([
      { after: "2", at: at(14, 4, 0) },
      { after: "1", at: at(14, 9, 30) },
    ]);
    // Sending nothing leaves no mark.
    expect(remembered(once, [], at(15, 0, 0)).sends).toHaveLength(1);
  });
});

describe("railRows", () => {
  it("shows the last 200 spoken lines, marks what the tab has not been sent and the sends", () => {
    const lines = Array.from({ length: 205 }, (_, i) => line(`l${i}`, `[Mic] line ${i}`));
    const sent = sendLines(lines, names);
    const memory = remembered(remembered(emptyMemory, sent.slice(0, 203), at(14, 4, 0)), [], 0);
    const rows = railRows(lines, names, memory);
    const shown = rows.filter((row) => row.kind === "line");
    expect(shown).toHaveLength(200);
    expect(shown[0]).toMatchObject({ id: "l5", time: "14:03:07", speaker: "You", text: "line 5", sent: true });
    expect(shown.filter((row) => row.kind === "line" && !row.sent).map((row) => row.id)).toEqual(["l203", "l204"]);
    const markAt = rows.findIndex((row) => row.kind === "mark");
    expect(rows[markAt]).toEqual({ kind: "mark", id: "mark-1", text: "Sent #1 at 14:04" });
    expect(rows[markAt - 1]).toMatchObject({ id: "l202" });
  });

  it("is empty before anyone spoke", () => {
    expect(railRows([line("r", "[--- Resumed at 2025-05-06T12:00:00.000Z ---]")], names, emptyMemory)).toEqual([]);
  });
});
