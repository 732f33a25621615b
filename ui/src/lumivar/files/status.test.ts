import { describe, expect, it } from "vitest";
import { statusParts } from "./status";
import type { FsEntry } from "./types";

const file = (size: number | null, isDir = false): FsEntry => ({
  name: "x",
  path: "/x",
  isDir,
  hidden: false,
  sizeBytes: size,
  modifiedMs: null,
  typeName: "File",
  iconKey: "ext:",
});

describe("statusParts", () => {
  const five = Array.from({ length: 5 }, () => file(100));
  it.each([
    [{ loading: true, entries: five, selected: [], listingTruncated: false }, ["Loading..."]],
    [{ loading: false, entries: five, selected: [], listingTruncated: false }, ["5 items"]],
    [
      { loading: false, entries: [file(1)], selected: [], listingTruncated: true },
      ["1 item", "Showing the first 5,000 items"],
    ],
    [
      { loading: false, entries: five, selected: [file(2048), file(null, true)], listingTruncated: false },
      ["5 items", "2 items selected  2 KB"],
    ],
    [
      {
        loading: false,
        entries: five,
        selected: [],
        search: { done: false, truncated: false },
        listingTruncated: true,
      },
      ["5 items", "Searching subfolders..."],
    ],
    [
      { loading: false, entries: five, selected: [], search: { done: true, truncated: true }, listingTruncated: false },
      ["5 items", "Showing the first results, narrow the search"],
    ],
  ])("%j", (input, parts) => {
    expect(statusParts(input)).toEqual(parts);
  });
});
