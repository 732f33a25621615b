// The settings store: the webview's local storage, shared by every window of the app.
// Every call swallows storage errors (a full or disabled store must not break a screen)
// and does nothing where there is no store. Other windows' changes arrive as storage
// events; `onKeyChange` turns them into per-key callbacks.

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface SettingsStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
  // Calls `listener(newValue)` when another window changes `key` (null when removed or
  // when the whole store was cleared). Returns the unsubscribe.
  onKeyChange(key: string, listener: (value: string | null) => void): () => void;
}

// Keys that hold one account's data. Accounts may share a computer, so these are removed
// when the user signs out.
export const perUserKeys: readonly string[] = ["assist_profile"];

interface StorageEventSource {
  addEventListener(type: "storage", listener: (event: StorageEvent) => void): void;
  removeEventListener(type: "storage", listener: (event: StorageEvent) => void): void;
}

export function createSettingsStore(
  storage: StorageLike | undefined,
  events: StorageEventSource | undefined,
): SettingsStore {
  return {
    get(key) {
      try {
        return storage?.getItem(key) ?? null;
      } catch {
        return null;
      }
    },
    set(key, value) {
      try {
        storage?.setItem(key, value);
      } catch {
        // A store that refuses writes keeps the old value; nothing else can be done here.
      }
    },
    remove(key) {
      try {
        storage?.removeItem(key);
      } catch {
        // As for set.
      }
    },
    onKeyChange(key, listener) {
      if (events === undefined) return () => {};
      const handler = (event: StorageEvent) => {
        if (event.key === key || event.key === null) listener(event.key === null ? null : event.newValue);
      };
      events.addEventListener("storage", handler);
      return () => events.removeEventListener("storage", handler);
    },
  };
}

export function clearPerUserKeys(store: SettingsStore): void {
  for (const key of perUserKeys) store.remove(key);
}

function browserStorage(): StorageLike | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

let pageStore: SettingsStore | undefined;

// The page's store, over the window's local storage.
export function settingsStore(): SettingsStore {
  pageStore ??= createSettingsStore(browserStorage(), typeof window === "undefined" ? undefined : window);
  return pageStore;
}
