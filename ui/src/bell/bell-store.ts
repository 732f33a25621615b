// The bell's list while the title bar is up: read once from storage when it is created,
// then changed only here, and every change written back at once. Entries past 30 days
// drop out at the next change. Views subscribe to changes; everything runs on the page's
// one thread.
import type { BellNotification, NotificationInput } from "./notifications";
import { addNotification, notificationsKey, pruneNotifications, readNotifications } from "./notifications";

export interface BellStorage {
  get(key: string): string | null;
  set(key: string, value: string): void;
}

export interface BellStore {
  list: () => readonly BellNotification[];
  subscribe: (listener: () => void) => () => void;
  // True when the entry was recorded (false while its cooldown runs).
  add(input: NotificationInput): boolean;
  markRead(id: string): void;
  markAllRead(): void;
  clear(): void;
}

export function createBellStore(storage: BellStorage, now: () => number): BellStore {
  let list: readonly BellNotification[] = readNotifications(storage.get(notificationsKey), now());
  const listeners = new Set<() => void>();

  const commit = (next: BellNotification[]) => {
    list = pruneNotifications(next, now());
    storage.set(notificationsKey, JSON.stringify(list));
    for (const listener of [...listeners]) listener();
  };

  return {
    list: () => list,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    add(input) {
      const next = addNotification(list, input, now());
      if (next === undefined) return false;
      commit(next);
      return true;
    },
    markRead(id) {
      if (!list.some((entry) => entry.id === id && !entry.read)) return;
      commit(list.map((entry) => (entry.id === id ? { ...entry, read: true } : entry)));
    },
    markAllRead() {
      if (list.every((entry) => entry.read)) return;
      commit(list.map((entry) => (entry.read ? entry : { ...entry, read: true })));
    },
    clear() {
      commit([]);
    },
  };
}
