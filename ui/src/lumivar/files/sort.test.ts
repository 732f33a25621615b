import { describe, expect, it } from "vitest";
import { naturalCompare, sortBy, visibleEntries } from "./sort";
import type { FsEntry } from "./types";

function entry(name: string, over: Partial<FsEntry> = {}): FsEntry {
  return {
    name,
    path: `/d/${name}`,
    isDir: false,
    hidden: name.startsWith("."),
    sizeBytes: 0,
    modifiedMs: 0,
    typeName: "File",
    iconKey: "ext:",
    ...over,
  };
}

describe("naturalCompare", () => {
  it.each([
    ["file2", "file10", -1],
    ["File10", "file9", 1],
    ["a", "B", -1],
    ["Notes", "notes", 0],
    ["x01", "x1", 0],
    ["img", "img1", -1],
    ["99 balloons", "100 balloons", -1],
  ])("%s vs %s", (a, b, sign) => {
    expect(Math.sign(naturalCompare(a, b))).toBe(sign);
  });
});

describe("visibleEntries", () => {
  const entries = [
    entry("b10.txt", { sizeBytes: 5, modifiedMs: 3, typeName: "TXT File" }),
    entry("zeta", { isDir: true, sizeBytes: null, typeName: "File folder" }),
    entry("b9.pdf", { sizeBytes: 50, modifiedMs: 1, typeName: "PDF File" }),
    entry(".hidden", { sizeBytes: 1 }),
    entry("alpha", { isDir: true, sizeBytes: null, typeName: "File folder" }),
  ];
  const names = (list: FsEntry[]) => list.map((e) => e.name);

  it.each([
    [{ key: "name", ascending: true }, ["alpha", "zeta", "b9.pdf", "b10.txt"]],
    [{ key: "name", ascending: false }, ["zeta", "alpha", "b10.txt", "b9.pdf"]],
    [{ key: "size", ascending: false }, ["zeta", "alpha", "b9.pdf", "b10.txt"]],
    [{ key: "modified", ascending: true }, ["alpha", "zeta", "b9.pdf", "b10.txt"]],
    [{ key: "type", ascending: true }, ["alpha", "zeta", "b9.pdf", "b10.txt"]],
  ] as const)("folders first, then by %j", (sort, expected) => {
    expect(names(visibleEntries(entries, sort, false))).toEqual(expected);
  });

  it("shows hidden entries only when asked", () => {
    expect(names(visibleEntries(entries, { key: "name", ascending: true }, true))).toContain(".hidden");
  });

  it("flips the order on the same column and starts a new one ascending", () => {
    expect(sortBy({ key: "name", ascending: true }, "name")).toEqual({ key: "name", ascending: false });
    expect(sortBy({ key: "name", ascending: false }, "size")).toEqual({ key: "size", ascending: true });
  });
});
