// The pages kept per meeting, in local storage under "lumivar-web-tabs-by-meeting": a
// JSON object from meeting id to { urls, at }, where `urls` are up to 10 web addresses
// (http or https) of the tabs open when the meeting ended and `at` is when they were
// saved (ms since the epoch). At most the 20 most recently saved meetings are kept, the
// most recent first. A stored value that cannot be read counts as no saved pages.

export const meetingPagesKey = "lumivar-web-tabs-by-meeting";
export const maxSavedUrls = 10;
export const maxSavedMeetings = 20;

export interface SavedPages {
  id: string;
  urls: string[];
  at: number;
}

export function isWebAddress(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

// The addresses worth saving: web addresses only, the first ten of them.
export function savedUrls(urls: readonly string[]): string[] {
  return urls.filter(isWebAddress).slice(0, maxSavedUrls);
}

// The stored entries, most recently saved first.
export function readPages(text: string | null): SavedPages[] {
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return [];
  const entries = Object.entries(parsed as Record<string, unknown>).flatMap(([id, value]) => {
    if (typeof value !== "object" || value === null) return [];
    const { urls, at } = value as { urls?: unknown; at?: unknown };
    if (!Array.isArray(urls)) return [];
    const kept = savedUrls((urls as unknown[]).filter((u): u is string => typeof u === "string"));
    if (kept.length === 0) return [];
    return [{ id, urls: kept, at: typeof at === "number" && Number.isFinite(at) ? at : 0 }];
  });
  // Sorting by time, not by the object's key order: integer-like keys would come first.
  return entries.sort((a, b) => b.at - a.at);
}

export function writePages(entries: readonly SavedPages[]): string {
  const record: Record<string, { urls: string[]; at: number }> = {};
  for (const { id, urls, at } of entries) record[id] = { urls, at };
  return JSON.stringify(record);
}

// The entries after a meeting ended with tabs at `urls`: its web addresses saved first,
// or its entry removed when there are none; then only the 20 most recent are kept.
export function savePages(
  entries: readonly SavedPages[],
  id: string,
  urls: readonly string[],
  now: number,
): SavedPages[] {
  const rest = entries.filter((entry) => entry.id !== id);
  const kept = savedUrls(urls);
  const next = kept.length === 0 ? rest : [{ id, urls: kept, at: now }, ...rest];
  return next.slice(0, maxSavedMeetings);
}

export function pagesOf(entries: readonly SavedPages[], id: string): string[] {
  return entries.find((entry) => entry.id === id)?.urls ?? [];
}

export function dropPages(entries: readonly SavedPages[], id: string): SavedPages[] {
  return entries.filter((entry) => entry.id !== id);
}
