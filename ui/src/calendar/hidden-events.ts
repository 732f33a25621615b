// The events the user removed from the application (they stay in Google Calendar): a JSON
// array of ids in local storage, shared by every window and kept across restarts.
import type { SettingsStore } from "../shell/settings-store";

export const hiddenEventsKey = "calendar:hidden-events:v1";

// The ids in the stored text; unreadable or non-array content counts as none, and only
// non-empty texts are kept.
export function parseHiddenEvents(stored: string | null): string[] {
  if (stored === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return (value as unknown[]).filter((id): id is string => typeof id === "string" && id !== "");
}

export interface HiddenEvents {
  read(): string[];
  write(ids: readonly string[]): void;
  // Calls `listener` when this window or another one changes the list.
  subscribe(listener: () => void): () => void;
}

// The window's event for its own store writes: storage events reach only the other windows.
export const localStoreEvent = "bv-store-local";

export function hiddenEvents(store: SettingsStore, target: EventTarget = window): HiddenEvents {
  return {
    read: () => parseHiddenEvents(store.get(hiddenEventsKey)),
    write(ids) {
      store.set(hiddenEventsKey, JSON.stringify(ids));
      target.dispatchEvent(new CustomEvent(localStoreEvent, { detail: hiddenEventsKey }));
    },
    subscribe(listener) {
      const stop = store.onKeyChange(hiddenEventsKey, listener);
      const local = (event: Event) => {
        if ((event as CustomEvent<string>).detail === hiddenEventsKey) listener();
      };
      target.addEventListener(localStoreEvent, local);
      return () => {
        stop();
        target.removeEventListener(localStoreEvent, local);
      };
    },
  };
}
