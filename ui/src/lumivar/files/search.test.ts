import { describe, expect, it } from "vitest";
import { applyMessage, noMatchText, startResults } from "./search";
import type { FsEntry } from "./types";

const entry = (name: string): FsEntry => ({
  name,
  path: `/d/${name}`,
  isDir: false,
  hidden: false,
  sizeBytes: 1,
  modifiedMs: 1,
  typeName: "File",
  iconKey: "ext:",
});

describe("applyMessage", () => {
  it("adds batches and ends with done", () => {
    let results = startResults(2);
    results = applyMessage(results, 2, { type: "batch", entries: [entry("a")], icons: { "ext:": "x" } });
    results = applyMessage(results, 2, { type: "batch", entries: [entry("b")], icons: {} });
    results = applyMessage(results, 2, { type: "done", truncated: true });
    expect(results.entries.map((e) => e.name)).toEqual(["a", "b"]);
    expect(results.icons).toEqual({ "ext:": "x" });
    expect(results).toMatchObject({ done: true, truncated: true });
  });

  it("ignores an older search and anything after done", () => {
    const results = startResults(3);
    expect(applyMessage(results, 2, { type: "batch", entries: [entry("a")], icons: {} })).toBe(results);
    const done = applyMessage(results, 3, { type: "done", truncated: false });
    expect(applyMessage(done, 3, { type: "batch", entries: [entry("late")], icons: {} })).toBe(done);
  });

  it("words an empty result", () => {
    expect(noMatchText("*.pdf")).toBe('No items match "*.pdf".');
  });
});
