import { describe, expect, it } from "vitest";
import { loadEarlierLabel, splitBody, transcriptRows, visibleRows } from "./transcript-rows";

const line = (id: string, timestamp: number, text: string) => ({ id, text, timestamp });
const texts = (rows: ReturnType<typeof transcriptRows>) =>
  rows.map((r) => (r.kind === "line" ? r.text : `divider@${r.at}`));

describe("grouping transcript lines into bubbles", () => {
  it("joins a speaker's lines that continue one sentence", () => {
    const rows = transcriptRows([line("a", 1000, "[R1] so the plan"), line("b", 2000, "[R1] is to ship friday.")]);
    expect(rows).toEqual([{ kind: "line", id: "a", text: "[R1] so the plan is to ship friday.", lineIds: ["a", "b"] }]);
  });

  it.each([
    ["the previous line ends a sentence", [line("a", 1000, "[R1] Done."), line("b", 1500, "[R1] next")]],
    ["another speaker talks", [line("a", 1000, "[R1] so"), line("b", 1500, "[R2] and")]],
    ["the other lane talks", [line("a", 1000, "[Mic] so"), line("b", 1500, "[Speaker] and")]],
    ["the pause is 1.6 s", [line("a", 1000, "[R1] so"), line("b", 2600, "[R1] and")]],
  ])("starts a new bubble when %s", (_name, lines) => {
    expect(transcriptRows(lines)).toHaveLength(2);
  });

  it("starts a new bubble once the bubble spans 10 s", () => {
    const lines = Array.from({ length: 9 }, (_, i) => line(`l${i}`, 1000 + i * 1500, `[R1] w${i}`));
    const rows = transcriptRows(lines);
    expect(rows.map((r) => (r.kind === "line" ? r.lineIds.length : 0))).toEqual([7, 2]);
  });

  it("shows one row per line when grouping is off", () => {
    const rows = transcriptRows([line("a", 1000, "[R1] so the plan"), line("b", 1100, "[R1] is set")], false);
    expect(texts(rows)).toEqual(["[R1] so the plan", "[R1] is set"]);
  });

  it("turns resume markers into dividers that end the bubble", () => {
    const rows = transcriptRows([
      line("a", 1000, "[R1] so"),
      { ...line("r", 1200, "[--- Resumed at 2024-05-01T10:00:00.000Z ---]"), isResumeDivider: true },
      line("b", 1300, "[R1] and"),
    ]);
    expect(texts(rows)).toEqual(["[R1] so", `divider@${Date.parse("2024-05-01T10:00:00.000Z")}`, "[R1] and"]);
  });

  it("skips lines without words", () => {
    expect(transcriptRows([line("a", 1, "[Mic]   "), line("b", 2, "")])).toEqual([]);
  });
});

describe("splitting a long bubble", () => {
  const sentence = (n: number) => `Sentence number ${n} says a fair amount of words here.`;

  it("splits at sentence ends so that no row passes 180 characters", () => {
    const body = [1, 2, 3, 4, 5, 6].map(sentence).join(" ");
    const rows = splitBody(body);
    expect(rows.length).toBeGreaterThan(1);
    expect(rows.every((r) => r.length <= 180)).toBe(true);
    expect(rows.join(" ")).toBe(body);
    expect(rows.every((r) => r.endsWith("."))).toBe(true);
  });

  it("keeps a long sentence whole but cuts a word longer than a row", () => {
    const long = `${"word ".repeat(50).trim()} ${"x".repeat(400)}`;
    const rows = splitBody(long);
    expect(rows).toHaveLength(1);
    expect(rows[0]?.split(" ").every((w) => w.length <= 180)).toBe(true);
  });

  it("gives split rows their own ids but the bubble's lines", () => {
    const body = [1, 2, 3, 4, 5, 6].map(sentence).join(" ");
    const rows = transcriptRows([line("a", 1, `[R1] ${body}`)]);
    expect(rows.map((r) => r.id)).toEqual(rows.map((_, i) => (i === 0 ? "a" : `a#${i}`)));
    expect(rows.every((r) => r.kind === "line" && r.lineIds.join() === "a")).toBe(true);
  });
});

describe("the rows shown", () => {
  it("shows the newest rows and counts the hidden ones", () => {
    const rows = Array.from({ length: 500 }, (_, i) => i);
    const shown = visibleRows(rows, 120);
    expect(shown.hidden).toBe(380);
    expect(shown.rows[0]).toBe(380);
    expect(loadEarlierLabel(shown.hidden)).toBe("Scroll up to load 200 earlier lines");
    expect(loadEarlierLabel(35)).toBe("Scroll up to load 35 earlier lines");
  });
});
