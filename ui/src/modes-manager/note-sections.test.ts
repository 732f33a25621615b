import { describe, expect, it } from "vitest";
import type { NoteSection } from "./note-sections";
import { freshDefaultSections, moveNoteSection, newNoteSection, sameSections } from "./note-sections";

const s = (id: string): NoteSection => ({ id, title: id, description: "", enabled: true });
const ids = (list: NoteSection[]) => list.map((x) => x.id).join("");

describe("moving a section", () => {
  it.each([
    ["down onto a later row", 0, 2, "bcad"],
    ["up onto an earlier row", 3, 1, "adbc"],
    ["onto itself", 1, 1, "abcd"],
    ["from outside the list", 4, 0, "abcd"],
    ["to outside the list", 0, -1, "abcd"],
  ])("%s", (_, from, to, order) => {
    expect(ids(moveNoteSection([s("a"), s("b"), s("c"), s("d")], from, to))).toBe(order);
  });
});

describe("a new section", () => {
  it("is switched off, with the placeholder texts and a timed random id", () => {
    const values = [0, 0.5, 0.999, 0.1, 0.2, 0.3];
    let i = 0;
    expect(newNoteSection(1_700_000_000_000, () => values[i++] ?? 0)).toEqual({
      id: "section_1700000000000_0iz37a",
      title: "Section Title",
      description: "Instructions for BrisVale",
      enabled: false,
    });
  });
});

describe("the default sections", () => {
  it("are fresh copies: changing one leaves the next list as it was", () => {
    const first = freshDefaultSections();
    const second = freshDefaultSections();
    (first[0] as NoteSection).title = "Changed";
    expect(sameSections(first, second)).toBe(false);
    expect(second.map((x) => [x.id, x.enabled])).toEqual([
      ["overview", true],
      ["next_steps", false],
    ]);
  });
});
