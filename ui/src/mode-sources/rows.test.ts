import { describe, expect, it } from "vitest";
import { baseName, isAcceptedPath, readList, readModeDirectory, readModeFile } from "./rows";

describe("readModeFile", () => {
  it("reads a row of the back end", () => {
    const row = {
      id: "f1",
      modeId: "custom_1",
      filename: "brief.pdf",
      mime: "application/pdf",
      sizeBytes: 2048,
      charCount: 1200,
      status: "ready",
      errorMessage: null,
      createdAt: 1_700_000_000_000,
    };
    expect(readModeFile(row)).toEqual(row);
  });

  it.each([[null], ["f1"], [{ id: "", filename: "a.md" }], [{ id: "f1" }], [{ filename: "a.md" }]])(
    "refuses %j",
    (value) => expect(readModeFile(value)).toBeUndefined(),
  );
});

describe("readModeDirectory", () => {
  it.each([
    [1_700_000_000_000, 1_700_000_000_000],
    [0, null],
    [undefined, null],
  ])("reads a last sync of %j as %j", (lastSyncedMs, expected) => {
    const folder = readModeDirectory({ id: "d1", dirPath: "/work/app", fileCount: 3, lastSyncedMs, files: [] });
    expect(folder).toEqual({ id: "d1", dirPath: "/work/app", fileCount: 3, lastSyncedMs: expected });
  });
});

describe("readList", () => {
  it("keeps the readable rows and refuses what is not a list", () => {
    expect(readList([{ id: "f1", filename: "a.md" }, { nope: 1 }], readModeFile)?.map((f) => f.id)).toEqual(["f1"]);
    expect(readList({ files: [] }, readModeFile)).toBeUndefined();
  });
});

describe("file names", () => {
  it.each([
    ["/home/ann/docs/Plan.PDF", "Plan.PDF"],
    ["C:\\Users\\ann\\notes.md", "notes.md"],
    ["/home/ann/project/", "project"],
    ["plain.txt", "plain.txt"],
  ])("the name of %s is %s", (path, name) => expect(baseName(path)).toBe(name));

  it.each([
    ["/a/report.PDF", true],
    ["/a/sheet.xlsx", true],
    ["/a/deck.pptx", true],
    ["/a/table.csv", true],
    ["/a/letter.docx", true],
    ["/a/readme.md", true],
    ["/a/log.txt", true],
    ["/a/photo.png", false],
    ["/a/old.doc", false],
    ["/a/.md", false],
    ["/a/noextension", false],
    ["/a/folder.pdf/inner", false],
  ])("%s is accepted: %s", (path, accepted) => expect(isAcceptedPath(path)).toBe(accepted));
});
