import { describe, expect, it } from "vitest";
import { readClipboard, readHome, readListing, readOpenResult, readPreview, readSearchMessage } from "./types";

describe("readers", () => {
  it("keeps well-formed entries of a listing and drops the rest", () => {
    const listing = readListing({
      path: "/d",
      parent: null,
      entries: [
        {
          name: "a",
          path: "/d/a",
          isDir: false,
          hidden: false,
          sizeBytes: 3,
          modifiedMs: 5,
          typeName: "File",
          iconKey: "ext:",
        },
        { name: "b", path: "/d/b" },
        { name: "c", path: "/d/c", isDir: true, sizeBytes: 9, modifiedMs: null },
      ],
      icons: { "ext:": "data:x", bad: 3 },
      truncated: true,
    });
    expect(listing?.entries.map((e) => [e.name, e.sizeBytes])).toEqual([
      ["a", 3],
      ["c", null],
    ]);
    expect(listing?.icons).toEqual({ "ext:": "data:x" });
    expect(listing?.truncated).toBe(true);
    expect(readListing("nope")).toBeUndefined();
  });

  it("reads places by name or label and drives with their sizes", () => {
    const home = readHome({
      places: [
        { name: "Desktop", path: "/h/Desktop", icon: null },
        { label: "Music", path: "/h/Music" },
        { path: "/x" },
      ],
      drives: [
        { letter: "", path: "/", label: "Disk", kind: "Startup disk", totalBytes: 10, freeBytes: null, icon: null },
      ],
    });
    expect(home.places.map((p) => p.label)).toEqual(["Desktop", "Music"]);
    expect(home.drives[0]).toMatchObject({ path: "/", totalBytes: 10, freeBytes: null });
  });

  it.each([
    [
      { kind: "image", data_url: "data:image/png;base64,AA==" },
      { kind: "image", dataUrl: "data:image/png;base64,AA==" },
    ],
    [
      { kind: "text", text: "hi", truncated: true },
      { kind: "text", text: "hi", truncated: true },
    ],
    [
      { kind: "none", reason: "No preview available." },
      { kind: "none", reason: "No preview available." },
    ],
    [{ kind: "what" }, { kind: "none", reason: "" }],
  ])("preview %j", (answer, preview) => {
    expect(readPreview(answer)).toEqual(preview);
  });

  it.each([
    [
      { kind: "folder", path: "/d" },
      { kind: "folder", path: "/d" },
    ],
    [
      { kind: "view", path: "/d/a.pdf" },
      { kind: "view", path: "/d/a.pdf" },
    ],
    [
      { kind: "unsupported", reason: "Brisvale can't show .zip files." },
      { kind: "other", reason: "Brisvale can't show .zip files." },
    ],
  ])("open result %j", (answer, result) => {
    expect(readOpenResult(answer)).toEqual(result);
  });

  it("reads search messages and the clipboard", () => {
    expect(readSearchMessage({ type: "done", truncated: true })).toEqual({ type: "done", truncated: true });
    expect(readSearchMessage({ type: "batch", entries: [], icons: {} })).toEqual({
      type: "batch",
      entries: [],
      icons: {},
    });
    expect(readSearchMessage({ type: "other" })).toBeUndefined();
    expect(readClipboard({ paths: ["/a", 1], cut: true })).toEqual({ paths: ["/a"], cut: true });
    expect(readClipboard(null)).toEqual({ paths: [], cut: false });
  });
});
