// A Google Calendar event as the back end hands it out (`get_calendar_events`), reading that
// answer, and the event's times as the screens use them.
import dayjs from "dayjs";
import type { Dayjs } from "dayjs";

export interface CalendarAttendee {
  email: string;
  name: string | null;
  response: string;
}

export interface CalendarEvent {
  id: string;
  title: string;
  description: string | null;
  // Date-time texts with their offset; plain dates ("2025-03-01") for all-day events.
  start: string;
  end: string;
  is_all_day: boolean;
  attendees: CalendarAttendee[];
  organizer: string | null;
  location: string | null;
  meet_link: string | null;
}

// A meeting without a usable end is taken to last this long.
export const assumedMeetingMs = 45 * 60_000;

const text = (value: unknown): string | null => (typeof value === "string" ? value : null);

function readAttendee(value: unknown): CalendarAttendee[] {
  if (typeof value !== "object" || value === null) return [];
  const v = value as Record<string, unknown>;
  const email = text(v.email);
  if (email === null) return [];
  return [{ email, name: text(v.name), response: text(v.response) ?? "" }];
}

function readEvent(value: unknown): CalendarEvent[] {
  if (typeof value !== "object" || value === null) return [];
  const v = value as Record<string, unknown>;
  const id = text(v.id);
  const start = text(v.start);
  if (id === null || start === null) return [];
  return [
    {
      id,
      title: text(v.title) ?? "",
      description: text(v.description),
      start,
      end: text(v.end) ?? "",
      is_all_day: v.is_all_day === true,
      attendees: Array.isArray(v.attendees) ? (v.attendees as unknown[]).flatMap(readAttendee) : [],
      organizer: text(v.organizer),
      location: text(v.location),
      meet_link: text(v.meet_link),
    },
  ];
}

// The events of an answer; anything but an array counts as none, and an element without an
// id or a start is left out.
export function readCalendarEvents(answer: unknown): CalendarEvent[] {
  return Array.isArray(answer) ? (answer as unknown[]).flatMap(readEvent) : [];
}

// Plain dates parse as local midnight, so an all-day event sits on its own day everywhere.
export const startOf = (event: CalendarEvent): Dayjs => dayjs(event.start);

// True when both times parse and the end comes after the start.
export function hasValidRange(event: CalendarEvent): boolean {
  const start = dayjs(event.start);
  const end = dayjs(event.end);
  return start.isValid() && end.isValid() && end.isAfter(start);
}

// The end of an event, or its start plus the assumed length when it has no usable end.
export function endOf(event: CalendarEvent): Dayjs {
  return hasValidRange(event) ? dayjs(event.end) : startOf(event).add(assumedMeetingMs, "ms");
}

export const meetingLink = (event: CalendarEvent): string | undefined =>
  event.meet_link !== null && event.meet_link.trim() !== "" ? event.meet_link : undefined;

// The events in order of their start; events whose start does not parse go last.
export function byStart(events: readonly CalendarEvent[]): CalendarEvent[] {
  const at = (event: CalendarEvent) => {
    const start = startOf(event);
    return start.isValid() ? start.valueOf() : Number.POSITIVE_INFINITY;
  };
  return [...events].sort((a, b) => at(a) - at(b));
}
