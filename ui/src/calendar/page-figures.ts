// The calendar page's figures and list, worked out from the events and the current time:
// the three totals, the events grouped by day and the short texts of a row.
import dayjs from "dayjs";
import type { Dayjs } from "dayjs";
import type { CalendarEvent } from "./events";
import { byStart, hasValidRange, startOf } from "./events";

export const twoDigits = (count: number): string => String(count).padStart(2, "0");

// A total length: "45m" under an hour, else "2h" or "2h 30m".
export function durationText(ms: number): string {
  const minutes = Math.round(ms / 60_000);
  if (minutes < 60) return `${minutes}m`;
  const rest = minutes % 60;
  return rest === 0 ? `${Math.floor(minutes / 60)}h` : `${Math.floor(minutes / 60)}h ${rest}m`;
}

export interface PageFigures {
  total: string;
  upcomingToday: string;
  duration: string;
}

export function pageFigures(events: readonly CalendarEvent[], now: Dayjs): PageFigures {
  const upcomingToday = events.filter((event) => {
    const start = startOf(event);
    return start.isSame(now, "day") && start.isAfter(now);
  }).length;
  const ms = events
    .filter((event) => !event.is_all_day && hasValidRange(event))
    .reduce((sum, event) => sum + dayjs(event.end).diff(startOf(event)), 0);
  return { total: twoDigits(events.length), upcomingToday: twoDigits(upcomingToday), duration: durationText(ms) };
}

export interface DayGroup {
  key: string;
  heading: string;
  events: CalendarEvent[];
}

// The events by local day of their start, in order; today's group is headed "Today".
export function dayGroups(events: readonly CalendarEvent[], now: Dayjs): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const event of byStart(events)) {
    const start = startOf(event);
    const key = start.isValid() ? start.format("YYYY-MM-DD") : "";
    const last = groups.at(-1);
    if (last?.key === key) {
      last.events.push(event);
      continue;
    }
    const heading = !start.isValid() ? "" : start.isSame(now, "day") ? "Today" : start.format("ddd, MMM D");
    groups.push({ key, heading, events: [event] });
  }
  return groups;
}

// How soon a future timed event starts; undefined for any other.
export function startsInText(event: CalendarEvent, now: Dayjs): string | undefined {
  if (event.is_all_day) return undefined;
  const ms = startOf(event).diff(now);
  if (!(ms > 0)) return undefined;
  if (ms < 3_600_000) return `Starts in ${Math.ceil(ms / 60_000)} min`;
  return `Starts in ${Math.round(ms / 3_600_000)} hours`;
}

export function pageTimeRange(event: CalendarEvent): string {
  if (event.is_all_day) return "All day";
  const end = hasValidRange(event) ? ` – ${dayjs(event.end).format("HH:mm")}` : "";
  return `${startOf(event).format("HH:mm")}${end}`;
}
