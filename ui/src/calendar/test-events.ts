// Test builder: a calendar event with defaults, so a test states only what it checks. Times
// without an offset are local, which keeps the tests independent of the machine's zone.
import type { CalendarEvent } from "./events";

let next = 0;

export function calendarEvent(fields: Partial<CalendarEvent> = {}): CalendarEvent {
  next += 1;
  return {
    id: `event-${next}`,
    title: `Meeting ${next}`,
    description: null,
    start: "2025-03-10T09:00:00",
    end: "2025-03-10T09:30:00",
    is_all_day: false,
    attendees: [],
    organizer: null,
    location: null,
    meet_link: null,
    ...fields,
  };
}

// A meeting on 10 March 2025 from `from` to `to` ("HH:mm").
export const meetingAt = (from: string, to: string, fields: Partial<CalendarEvent> = {}): CalendarEvent =>
  calendarEvent({ start: `2025-03-10T${from}:00`, end: `2025-03-10T${to}:00`, ...fields });
