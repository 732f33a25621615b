import { describe, expect, it } from "vitest";
import { chipName, folderName, noTextLine } from "./chip-text";
import { placeholderRow } from "./rows";

const file = (filename: string, status: string) => ({ ...placeholderRow("m1", filename, 0), id: filename, status });

describe("chipName", () => {
  it.each([
    ["short.md", "short.md"],
    ["exactly-14.pdf", "exactly-14.pdf"],
    ["fifteen-chars.md", "fifteen-chars…"],
    ["Quarterly planning notes.docx", "Quarterly pla…"],
    ["ünïcödé-ñame-x.md", "ünïcödé-ñame-…"],
  ])("%s shows as %s", (name, shown) => expect(chipName(name)).toBe(shown));
});

describe("folderName", () => {
  it.each([
    ["/home/ann/projects/app", "app"],
    ["/home/ann/projects/app/", "app"],
    ["/", "/"],
  ])("%s is named %s", (path, name) => expect(folderName(path)).toBe(name));
});

describe("noTextLine", () => {
  it.each([
    [[file("a.pdf", "ready"), file("b.md", "parsing")], undefined],
    [
      [file("scan.pdf", "attached"), file("b.md", "ready")],
      `"scan.pdf" has no extractable text and won't be used by the AI.`,
    ],
    [
      [file("scan.pdf", "attached"), file("photo.pdf", "attached"), file("c.md", "failed")],
      "2 files have no extractable text and won't be used by the AI.",
    ],
  ])("%#", (files, line) => expect(noTextLine(files)).toBe(line));
});
