import { describe, expect, it } from "vitest";
import { baseName, crumbs, extensionOf, renameSelection, samePath } from "./paths";

describe("samePath", () => {
  it.each([
    ["/home/ana/Docs", "/home/ana/Docs/", "linux", true],
    ["/home/ana/Docs", "/home/ana/docs", "linux", false],
    ["/home/ana/Docs", "/home/ana/docs", "macos", false],
    ["C:\\Users\\Ana", "c:/users/ana/", "windows", true],
    ["/", "/", "linux", true],
    ["/a", "/ab", "linux", false],
  ])("%s vs %s on %s: %s", (a, b, platform, same) => {
    expect(samePath(a, b, platform)).toBe(same);
  });
});

describe("baseName and extensionOf", () => {
  it.each([
    ["/home/ana/report.PDF", "report.PDF", "pdf"],
    ["/home/ana/.bashrc", ".bashrc", ""],
    ["/home/ana/archive.tar.gz", "archive.tar.gz", "gz"],
    ["/home/ana/folder/", "folder", ""],
    ["/", "/", ""],
    ["/home/ana/trailing.", "trailing.", ""],
  ])("%s", (path, name, ext) => {
    expect(baseName(path)).toBe(name);
    expect(extensionOf(baseName(path))).toBe(ext);
  });
});

describe("crumbs", () => {
  it("runs from the root down", () => {
    expect(crumbs("/home/ana")).toEqual([
      { label: "/", path: "/" },
      { label: "home", path: "/home" },
      { label: "ana", path: "/home/ana" },
    ]);
    expect(crumbs("/")).toEqual([{ label: "/", path: "/" }]);
  });
});

describe("renameSelection", () => {
  it.each([
    ["notes.txt", false, [0, 5]],
    ["archive.tar.gz", false, [0, 11]],
    [".bashrc", false, [0, 7]],
    ["photos.2020", true, [0, 11]],
    ["README", false, [0, 6]],
  ] as const)("%s (folder %s)", (name, isDir, range) => {
    expect(renameSelection(name, isDir)).toEqual(range);
  });
});
