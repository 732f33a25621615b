// The "Create Calendar Event" form: its fields, the values it opens with, the checks before
// saving (the first failure is shown) and the event sent to `create_calendar_event`.
import dayjs from "dayjs";
import type { Dayjs } from "dayjs";

export const timeZones = [
  "America/New_York",
  "America/Chicago",
  "America/Denver",
  "America/Los_Angeles",
  "Europe/London",
  "Europe/Paris",
  "Asia/Tokyo",
  "Asia/Shanghai",
  "Asia/Kolkata",
  "Australia/Sydney",
  "UTC",
] as const;

export const defaultTimeZone = "America/New_York";
export const zoneLabel = (zone: string): string => zone.replaceAll("_", " ");

export const hourOptions: readonly string[] = Array.from({ length: 24 }, (_, h) => String(h).padStart(2, "0"));
export const minuteOptions: readonly string[] = ["00", "15", "30", "45"];

export interface EventForm {
  title: string;
  description: string;
  location: string;
  // "YYYY-MM-DD"; empty while no date is chosen.
  date: string;
  startHour: string;
  startMinute: string;
  endHour: string;
  endMinute: string;
  timeZone: string;
  googleMeet: boolean;
  attendees: string[];
}

// Every field cleared, as the form is once closed.
export const clearedForm: EventForm = {
  title: "",
  description: "",
  location: "",
  date: "",
  startHour: "",
  startMinute: "",
  endHour: "",
  endMinute: "",
  timeZone: "",
  googleMeet: false,
  attendees: [],
};

const hourText = (hour: number) => String(hour % 24).padStart(2, "0");

// Today, from the next whole hour to the hour after it (both wrap past midnight).
export function openingForm(now: Dayjs): EventForm {
  return {
    ...clearedForm,
    date: now.format("YYYY-MM-DD"),
    startHour: hourText(now.hour() + 1),
    startMinute: "00",
    endHour: hourText(now.hour() + 2),
    endMinute: "00",
    timeZone: defaultTimeZone,
  };
}

// The list with `input` added, trimmed; unchanged for an empty or already listed address.
export function addAttendee(attendees: readonly string[], input: string): string[] {
  const email = input.trim();
  return email === "" || attendees.includes(email) ? [...attendees] : [...attendees, email];
}

const dateTimeText = (date: string, hour: string, minute: string) => `${date}T${hour}:${minute}:00`;

// The first problem of the form, or undefined when it can be saved. Times are read on this
// computer's clock.
export function formProblem(form: EventForm, now: Dayjs): string | undefined {
  if (form.title.trim() === "") return "Event title is required";
  if (form.date === "" || form.startHour === "" || form.startMinute === "") return "Start date and time are required";
  if (form.endHour === "" || form.endMinute === "") return "End time is required";
  const start = dayjs(dateTimeText(form.date, form.startHour, form.startMinute));
  const end = dayjs(dateTimeText(form.date, form.endHour, form.endMinute));
  if (start.isBefore(now)) return "Start date and time cannot be in the past";
  if (!end.isAfter(start)) return "End date/time must be after start date/time";
  return undefined;
}

const orNull = (text: string) => (text.trim() === "" ? null : text.trim());

// The event as Google takes it; `nowMs` names the meeting-link request.
export function eventRequest(form: EventForm, nowMs: number): Record<string, unknown> {
  return {
    summary: form.title.trim(),
    description: orNull(form.description),
    location: orNull(form.location),
    start: { dateTime: dateTimeText(form.date, form.startHour, form.startMinute), timeZone: form.timeZone },
    end: { dateTime: dateTimeText(form.date, form.endHour, form.endMinute), timeZone: form.timeZone },
    ...(form.attendees.length > 0 ? { attendees: form.attendees.map((email) => ({ email })) } : {}),
    reminders: {
      useDefault: false,
      overrides: [
        { method: "email", minutes: 1440 },
        { method: "popup", minutes: 10 },
      ],
    },
    ...(form.googleMeet
      ? {
          conferenceData: {
            createRequest: { requestId: `meet-${nowMs}`, conferenceSolutionKey: { type: "hangoutsMeet" } },
          },
        }
      : {}),
  };
}
