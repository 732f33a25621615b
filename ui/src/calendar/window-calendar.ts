// The calendar state one window shares between its screens: the cache of the last list,
// and the screens on show, so that connecting the calendar reloads each of them.
import type { Toaster } from "../shell/toasts";
import type { CalendarCache, Invoke } from "./calendar-cache";
import { createCalendarCache } from "./calendar-cache";

export interface CalendarScreen {
  load(force: boolean): Promise<void>;
}

export interface WindowCalendar {
  cache: CalendarCache;
  // Adds a screen on show; its toaster becomes the one calendar actions without a screen
  // use. Returns the removal.
  register(screen: CalendarScreen, toaster: Toaster): () => void;
  toaster(): Toaster | undefined;
  // A forced load of every screen on show; with none, a forced load of the cache alone.
  reloadAll(invoke: Invoke): Promise<void>;
}

export function createWindowCalendar(now: () => number = Date.now): WindowCalendar {
  const cache = createCalendarCache(now);
  const screens = new Map<CalendarScreen, Toaster>();
  return {
    cache,
    register(screen, toaster) {
      screens.set(screen, toaster);
      return () => screens.delete(screen);
    },
    toaster: () => [...screens.values()].at(-1),
    async reloadAll(invoke) {
      if (screens.size === 0) {
        await cache.fetch(invoke, true).then(
          () => undefined,
          (error: unknown) => console.warn("[Calendar] reloading after connecting failed:", error),
        );
        return;
      }
      await Promise.all([...screens.keys()].map((screen) => screen.load(true)));
    },
  };
}

let current: WindowCalendar | undefined;

export function windowCalendar(): WindowCalendar {
  current ??= createWindowCalendar();
  return current;
}

// Starts the window's calendar state afresh (tests share one page between files).
export function resetWindowCalendar(): void {
  current = undefined;
}
