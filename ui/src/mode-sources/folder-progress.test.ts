import { describe, expect, it } from "vitest";
import type { IndexEvent } from "./folder-progress";
import { failedCount, nextProgress, readIndexEvent } from "./folder-progress";

const event = (o: Partial<IndexEvent>): IndexEvent => ({
  directoryId: "d1",
  fileId: "",
  modeId: "m1",
  relativePath: "",
  currentFile: null,
  status: "ready",
  errorMessage: null,
  indexed: 0,
  total: 0,
  ...o,
});

describe("readIndexEvent", () => {
  it("reads the back end's payload", () => {
    const payload = {
      directoryId: "d1",
      fileId: "f9",
      modeId: "m1",
      relativePath: "src/a.ts",
      currentFile: "src/a.ts",
      status: "failed",
      charCount: 0,
      errorMessage: "unreadable",
      progress: { indexed: 20, total: 45 },
    };
    expect(readIndexEvent(payload)).toEqual(
      event({
        fileId: "f9",
        relativePath: "src/a.ts",
        currentFile: "src/a.ts",
        status: "failed",
        errorMessage: "unreadable",
        indexed: 20,
        total: 45,
      }),
    );
  });

  it.each([[null], [{ status: "indexed" }], [{ directoryId: "d1" }]])("refuses %j", (payload) =>
    expect(readIndexEvent(payload)).toBeUndefined(),
  );
});

describe("nextProgress", () => {
  const running = { indexed: 40, total: 100, currentFile: "b.md" };
  it.each([
    [
      "starts",
      undefined,
      event({ status: "indexing", total: 100 }),
      { indexed: 0, total: 100, currentFile: undefined },
    ],
    [
      "moves on",
      running,
      event({ indexed: 60, total: 100, currentFile: "c.md" }),
      { ...running, indexed: 60, currentFile: "c.md" },
    ],
    ["never goes back on a late event", running, event({ indexed: 20, total: 90 }), running],
    ["ends when every file is handled", running, event({ indexed: 100, total: 100 }), undefined],
    ["ends with the run", running, event({ status: "indexed_with_errors", indexed: 50, total: 100 }), undefined],
    ["ends when the run failed", running, event({ status: "index_failed" }), undefined],
    ["ends when indexed", running, event({ status: "indexed", indexed: 100, total: 100 }), undefined],
  ])("%s", (_, old, e, expected) => expect(nextProgress(old, e)).toEqual(expected));
});

describe("failedCount", () => {
  it.each([
    [5, 50, 45],
    [50, 50, 0],
    [60, 50, 0],
  ])("%i of %i indexed leaves %i failed", (indexed, total, failed) =>
    expect(failedCount(event({ indexed, total }))).toBe(failed),
  );
});
