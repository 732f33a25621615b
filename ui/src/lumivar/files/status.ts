// The status line under the listing.
import { itemsText, selectedText } from "./format";
import type { FsEntry } from "./types";

export interface StatusInput {
  loading: boolean;
  // Shown entries.
  entries: readonly FsEntry[];
  selected: readonly FsEntry[];
  // Search state: undefined when no search is shown.
  search?: { done: boolean; truncated: boolean };
  listingTruncated: boolean;
}

export const listingCap = 5000;

export function statusParts(input: StatusInput): string[] {
  if (input.loading) return ["Loading..."];
  const parts = [itemsText(input.entries.length)];
  if (input.selected.length > 0) {
    const bytes = input.selected.reduce((sum, entry) => sum + (entry.isDir ? 0 : (entry.sizeBytes ?? 0)), 0);
    parts.push(selectedText(input.selected.length, bytes));
  }
  if (input.search !== undefined) {
    if (!input.search.done) parts.push("Searching subfolders...");
    else if (input.search.truncated) parts.push("Showing the first results, narrow the search");
  } else if (input.listingTruncated) {
    parts.push("Showing the first 5,000 items");
  }
  return parts;
}
