import { describe, expect, it } from "vitest";
import { copyAllText } from "./copy-all";

const line = (text: string, extra: object = {}) => ({ id: text, text, timestamp: 1, ...extra });
const names = (voice: string) => ({ R1: "Dana", R3: "  " })[voice];

describe("copying the whole transcript", () => {
  it("names each line's speaker and leaves out resume markers", () => {
    const lines = [
      line("[Mic] Shall we start?"),
      line("[R1] Yes, let's."),
      line("[--- Resumed at 2024-05-01T10:00:00.000Z ---]", { isResumeDivider: true }),
      line("[R2] I joined late."),
      line("[R3] Blank name."),
      line("[Speaker] Someone else."),
      line("No prefix at all."),
    ];
    expect(copyAllText(lines, names)).toBe(
      [
        "Me: Shall we start?",
        "Dana: Yes, let's.",
        "Speaker 2: I joined late.",
        "Speaker 3: Blank name.",
        "Them: Someone else.",
        "Them: No prefix at all.",
      ].join("\n"),
    );
  });

  it("is empty without lines", () => {
    expect(copyAllText([], names)).toBe("");
  });
});
