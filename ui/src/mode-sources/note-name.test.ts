import { describe, expect, it } from "vitest";
import { defaultNoteName, savedNoteName } from "./note-name";

describe("defaultNoteName", () => {
  it("writes the local date and time with two digits each", () => {
    expect(defaultNoteName(new Date(2025, 0, 5, 7, 3, 9))).toBe("note-2025-01-05-070309.md");
    expect(defaultNoteName(new Date(2024, 11, 31, 23, 59, 58))).toBe("note-2024-12-31-235958.md");
  });
});

describe("savedNoteName", () => {
  it.each([
    ["..notes", "notes.md"],
    ["meeting notes", "meetingnotes.md"],
    ["plan.md", "plan.md"],
    ["  draft_v2-final  ", "draft_v2-final.md"],
    ["../../etc/passwd", "etcpasswd.md"],
    ["résumé?.md", "rsum.md"],
    ["...", ""],
    ["  ", ""],
    ["a.md.txt", "a.md.txt.md"],
  ])("%j saves as %j", (field, saved) => expect(savedNoteName(field)).toBe(saved));
});
