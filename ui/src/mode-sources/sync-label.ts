// The sync state under a connected folder's name, from its last sync time and now.

const minuteMs = 60_000;
const hourMs = 60 * minuteMs;
const dayMs = 24 * hourMs;

// How often the label is worked out again while shown.
export const syncLabelRefreshMs = 30_000;

export function syncLabel(lastSyncedMs: number | null, now: number, locale?: string): string {
  if (lastSyncedMs === null) return "Not synced yet";
  const age = now - lastSyncedMs;
  if (age < 45_000) return "Synced just now";
  if (age < hourMs) return `Synced ${Math.max(1, Math.floor(age / minuteMs))} min ago`;
  if (age < dayMs) return `Synced ${Math.floor(age / hourMs)} h ago`;
  return `Synced ${new Date(lastSyncedMs).toLocaleDateString(locale)}`;
}
