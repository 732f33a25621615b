// The results of the search box. A search streams batches of entries over a channel and
// ends with a "done" message; only the newest search may change the results, so every
// message carries the number of the search it belongs to.
import type { FsEntry, IconMap, SearchMessage } from "./types";

export const searchDelayMs = 300;

export interface SearchResults {
  // The search these results belong to; 0 before any.
  id: number;
  entries: FsEntry[];
  icons: IconMap;
  done: boolean;
  truncated: boolean;
}

export const noResults: SearchResults = { id: 0, entries: [], icons: {}, done: false, truncated: false };

export const startResults = (id: number): SearchResults => ({ ...noResults, id });

// The results after one message of search `id`; messages of an older search change nothing.
export function applyMessage(results: SearchResults, id: number, message: SearchMessage): SearchResults {
  if (id !== results.id || results.done) return results;
  if (message.type === "batch") {
    return {
      ...results,
      entries: [...results.entries, ...message.entries],
      icons: { ...results.icons, ...message.icons },
    };
  }
  return { ...results, done: true, truncated: message.truncated };
}

export const noMatchText = (query: string): string => `No items match "${query}".`;
