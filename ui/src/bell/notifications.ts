// The notification bell's list: a short history of detected meetings, recorded notices and
// new versions, kept in local storage under "notifications" as JSON, newest first. Only
// entries younger than 30 days are kept, at most 50. An addition is dropped while an entry
// of the same kind and key is still inside its cooldown; a cooldown of 0 or less means
// once ever (for as long as that entry is kept).

export type NotificationKind = "meeting-detected" | "update-available" | "app-notice";

export interface BellNotification {
  id: string;
  kind: NotificationKind;
  key: string;
  title: string;
  body?: string;
  // Unix milliseconds.
  createdAt: number;
  read: boolean;
}

// What a source asks to record.
export interface NotificationInput {
  kind: NotificationKind;
  key: string;
  title: string;
  body?: string;
  cooldownMs: number;
}

export const notificationsKey = "notifications";
export const maxAgeMs = 2_592_000_000;
export const maxEntries = 50;

const kinds: ReadonlySet<string> = new Set<NotificationKind>(["meeting-detected", "update-available", "app-notice"]);

function readEntry(value: unknown): BellNotification | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== "string" || typeof v.kind !== "string" || !kinds.has(v.kind)) return undefined;
  if (typeof v.key !== "string" || typeof v.title !== "string") return undefined;
  if (typeof v.createdAt !== "number" || !Number.isFinite(v.createdAt) || typeof v.read !== "boolean") return undefined;
  if (v.body !== undefined && typeof v.body !== "string") return undefined;
  const entry: BellNotification = {
    id: v.id,
    kind: v.kind as NotificationKind,
    key: v.key,
    title: v.title,
    createdAt: v.createdAt,
    read: v.read,
  };
  if (typeof v.body === "string") entry.body = v.body;
  return entry;
}

// Newest first, only entries younger than 30 days, at most 50.
export function pruneNotifications(list: readonly BellNotification[], now: number): BellNotification[] {
  return list
    .filter((entry) => now - entry.createdAt < maxAgeMs)
    .sort((a, b) => b.createdAt - a.createdAt)
    .slice(0, maxEntries);
}

// The stored list; text that is not a JSON list reads as empty, and entries of another
// shape are dropped.
export function readNotifications(stored: string | null, now: number): BellNotification[] {
  if (stored === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const entries = (parsed as unknown[]).flatMap((item) => {
    const entry = readEntry(item);
    return entry === undefined ? [] : [entry];
  });
  return pruneNotifications(entries, now);
}

// The list with `input` recorded, or undefined when the cooldown keeps it out.
export function addNotification(
  list: readonly BellNotification[],
  input: NotificationInput,
  now: number,
): BellNotification[] | undefined {
  const same = list.filter((entry) => entry.kind === input.kind && entry.key === input.key);
  if (same.length > 0) {
    if (input.cooldownMs <= 0) return undefined;
    const newest = Math.max(...same.map((entry) => entry.createdAt));
    if (now - newest < input.cooldownMs) return undefined;
  }
  const base = `${input.kind}:${input.key}`;
  const entry: BellNotification = {
    id: input.cooldownMs <= 0 ? base : `${base}:${now}`,
    kind: input.kind,
    key: input.key,
    title: input.title,
    createdAt: now,
    read: false,
  };
  if (input.body !== undefined) entry.body = input.body;
  return pruneNotifications([entry, ...list], now);
}

export const unreadCount = (list: readonly BellNotification[]): number => list.filter((e) => !e.read).length;

// The badge text: the count, or "9+" above 9.
export const badgeText = (unread: number): string => (unread > 9 ? "9+" : String(unread));

export const bellLabel = (unread: number): string => (unread > 0 ? `Notifications, ${unread} unread` : "Notifications");
