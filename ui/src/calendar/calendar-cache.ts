// The window's last successful calendar list with the time it arrived, shared by every
// screen that shows the calendar so that screens opened within a few minutes of each
// other make one request between them.
import type { CalendarEvent } from "./events";
import { readCalendarEvents } from "./events";

// How long a fetched list is shown without asking Google again.
export const cacheFreshMs = 300_000;

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface CalendarCache {
  // The cached list while it is fresh.
  fresh(): readonly CalendarEvent[] | undefined;
  // Asks the back end for the list and caches the answer. Unless forced, a request already
  // on its way is shared instead of sending another one.
  fetch(invoke: Invoke, force: boolean): Promise<readonly CalendarEvent[]>;
  // Forgets a deleted event.
  remove(id: string): void;
}

export function createCalendarCache(now: () => number = Date.now): CalendarCache {
  let entry: { events: readonly CalendarEvent[]; at: number } | undefined;
  let inFlight: Promise<readonly CalendarEvent[]> | undefined;
  // Only the newest request may fill the cache: an older answer arriving late would
  // otherwise replace a newer list.
  let generation = 0;
  return {
    fresh: () => (entry !== undefined && now() - entry.at < cacheFreshMs ? entry.events : undefined),
    fetch(invoke, force) {
      if (!force && inFlight !== undefined) return inFlight;
      const started = ++generation;
      const request = invoke("get_calendar_events")
        .then((answer) => {
          const events = readCalendarEvents(answer);
          if (started === generation) entry = { events, at: now() };
          return events;
        })
        .finally(() => {
          if (inFlight === request) inFlight = undefined;
        });
      inFlight = request;
      return request;
    },
    remove(id) {
      if (entry !== undefined) entry = { ...entry, events: entry.events.filter((event) => event.id !== id) };
    },
  };
}
