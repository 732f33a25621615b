// The hub's day panel, worked out from the events and the current time: the seven-day
// strip, the header, the selected day's meetings split around "now", the free gaps between
// them and the short texts of each part.
import type { Dayjs } from "dayjs";
import type { CalendarEvent } from "./events";
import { byStart, endOf, startOf } from "./events";

export const stripLength = 7;
// A gap between meetings shorter than this is not worth mentioning.
export const minFreeGapMs = 25 * 60_000;
// "Join" stands out from shortly before a meeting until well into it.
export const joinLeadMs = 10 * 60_000;
export const joinTrailMs = 60 * 60_000;

export type HubState = "loading" | "fresh" | "one" | "power";

export interface StripDay {
  day: Dayjs;
  count: number;
}

export const meetingsText = (count: number): string => `${count} ${count === 1 ? "meeting" : "meetings"}`;
export const peopleText = (count: number): string => (count === 1 ? "1 person" : `${count} people`);

// The events whose start falls on `day`, in order of their start.
export function eventsOn(events: readonly CalendarEvent[], day: Dayjs): CalendarEvent[] {
  return byStart(events.filter((event) => startOf(event).isSame(day, "day")));
}

// Today and the six days after it, each with its number of meetings.
export function weekStrip(events: readonly CalendarEvent[], now: Dayjs): StripDay[] {
  const today = now.startOf("day");
  return Array.from({ length: stripLength }, (_, i) => {
    const day = today.add(i, "day");
    return { day, count: eventsOn(events, day).length };
  });
}

// The height of a day's bar in the strip, in pixels.
export const barHeightPx = (count: number): number => (count === 0 ? 2 : Math.min(14, 3 + 2.2 * count));

export function panelHeading(hubState: HubState, weekCount: number): { title: string; count?: string } {
  if (hubState === "fresh" || hubState === "one") {
    return weekCount === 0 ? { title: "Your day" } : { title: "Your day", count: meetingsText(weekCount) };
  }
  return { title: "This week", count: meetingsText(weekCount) };
}

// Today's meetings: those already over, the next one (it may be running) and the rest.
export interface TodayPlan {
  past: CalendarEvent[];
  next: CalendarEvent | undefined;
  later: CalendarEvent[];
}

export function planToday(dayEvents: readonly CalendarEvent[], now: Dayjs): TodayPlan {
  const past = dayEvents.filter((event) => endOf(event).isBefore(now));
  const coming = dayEvents.filter((event) => !endOf(event).isBefore(now));
  return { past, next: coming[0], later: coming.slice(1) };
}

// A length of time as whole minutes: "40 min", or "1 h 5 m" from an hour on.
export function spanText(ms: number): string {
  const minutes = Math.round(ms / 60_000);
  return minutes < 60 ? `${minutes} min` : `${Math.floor(minutes / 60)} h ${minutes % 60} m`;
}

export function upNextText(event: CalendarEvent, now: Dayjs): string {
  const ms = startOf(event).diff(now);
  return `Up next · ${ms < 60_000 ? "now" : `in ${spanText(ms)}`}`;
}

// For each event of a day in order, the free time after it when at least minFreeGapMs pass
// before the next meeting starts. All-day events neither have nor bound a gap; a meeting
// inside a longer one does not open a gap before the longer one ends.
export function freeGapsAfter(dayEvents: readonly CalendarEvent[]): (string | undefined)[] {
  let busyUntil: Dayjs | undefined;
  return dayEvents.map((event, i) => {
    if (event.is_all_day) return undefined;
    const end = endOf(event);
    if (busyUntil === undefined || end.isAfter(busyUntil)) busyUntil = end;
    const next = dayEvents[i + 1];
    if (next === undefined || next.is_all_day) return undefined;
    const gap = startOf(next).diff(busyUntil);
    return gap >= minFreeGapMs ? `${spanText(gap)} free` : undefined;
  });
}

// "Wraps at" the latest end of the day's timed meetings; undefined without any.
export function wrapsAtText(dayEvents: readonly CalendarEvent[]): string | undefined {
  const ends = dayEvents.filter((event) => !event.is_all_day).map(endOf);
  if (ends.length === 0) return undefined;
  const last = ends.reduce((latest, end) => (end.isAfter(latest) ? end : latest));
  return `Wraps at ${last.format("h:mm A")}`;
}

export function isJoinHighlighted(event: CalendarEvent, now: Dayjs): boolean {
  const start = startOf(event);
  return !now.isBefore(start.subtract(joinLeadMs, "ms")) && !now.isAfter(start.add(joinTrailMs, "ms"));
}

export function hubTimeRange(event: CalendarEvent): string {
  if (event.is_all_day) return "All day";
  return `${startOf(event).format("h:mm A")} – ${endOf(event).format("h:mm A")}`;
}

// The line under the selected day's title.
export function daySummary(count: number, done: number, isToday: boolean): string {
  if (count === 0) return "clear";
  return isToday ? `${meetingsText(count)} · ${done} done` : meetingsText(count);
}

export const emptyDayText = (isToday: boolean): string =>
  `No meetings ${isToday ? "today" : "this day"}. Your day is clear.`;

export const doneText = (pastCount: number): string =>
  pastCount > 0 ? `Done for today, ${meetingsText(pastCount)} behind you.` : "Done for today.";
