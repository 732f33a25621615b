import dayjs from "dayjs";
import { describe, expect, it } from "vitest";
import type { EventForm } from "./create-event";
import { addAttendee, clearedForm, eventRequest, formProblem, openingForm, zoneLabel } from "./create-event";

const now = dayjs("2025-03-10T10:20:00");

const form = (fields: Partial<EventForm> = {}): EventForm => ({
  ...clearedForm,
  title: "Planning",
  date: "2025-03-10",
  startHour: "14",
  startMinute: "00",
  endHour: "15",
  endMinute: "30",
  timeZone: "Europe/Paris",
  ...fields,
});

describe("openingForm", () => {
  it.each([
    ["2025-03-10T09:00:00", "10", "11"],
    ["2025-03-10T22:10:00", "23", "00"],
    ["2025-03-10T23:30:00", "00", "01"],
  ])("at %s proposes %s:00 to %s:00 today in New York time", (at, startHour, endHour) => {
    expect(openingForm(dayjs(at))).toEqual({
      ...clearedForm,
      date: "2025-03-10",
      startHour,
      startMinute: "00",
      endHour,
      endMinute: "00",
      timeZone: "America/New_York",
    });
  });

  it("at 23:30 proposes a start that is refused as in the past", () => {
    const late = dayjs("2025-03-10T23:30:00");
    expect(formProblem({ ...openingForm(late), title: "Late call" }, late)).toBe(
      "Start date and time cannot be in the past",
    );
  });
});

describe("formProblem", () => {
  it.each([
    ["a valid form", form(), undefined],
    ["a blank title", form({ title: "  ", date: "" }), "Event title is required"],
    ["no date", form({ date: "", endHour: "" }), "Start date and time are required"],
    ["no start minute", form({ startMinute: "" }), "Start date and time are required"],
    ["no end hour", form({ endHour: "", startHour: "08" }), "End time is required"],
    [
      "a start before now",
      form({ startHour: "10", startMinute: "15", endHour: "09" }),
      "Start date and time cannot be in the past",
    ],
    ["an earlier day", form({ date: "2025-03-09" }), "Start date and time cannot be in the past"],
    [
      "an end equal to the start",
      form({ endHour: "14", endMinute: "00" }),
      "End date/time must be after start date/time",
    ],
    ["an end before the start", form({ endHour: "13" }), "End date/time must be after start date/time"],
    ["a start this very minute", form({ startHour: "10", startMinute: "30", endHour: "11" }), undefined],
  ])("%s: %j", (_, value, problem) => {
    expect(formProblem(value, now)).toBe(problem);
  });
});

describe("eventRequest", () => {
  const reminders = {
    useDefault: false,
    overrides: [
      { method: "email", minutes: 1440 },
      { method: "popup", minutes: 10 },
    ],
  };

  it("sends trimmed texts, the times on the start date in the chosen zone, the attendees and a meeting link request", () => {
    const value = form({
      title: "  Planning  ",
      description: " Agenda ",
      location: " Room 4 ",
      attendees: ["a@example.com", "b@example.com"],
      googleMeet: true,
    });
    expect(eventRequest(value, 1_741_600_000_000)).toEqual({
      summary: "Planning",
      description: "Agenda",
      location: "Room 4",
      start: { dateTime: "2025-03-10T14:00:00", timeZone: "Europe/Paris" },
      end: { dateTime: "2025-03-10T15:30:00", timeZone: "Europe/Paris" },
      attendees: [{ email: "a@example.com" }, { email: "b@example.com" }],
      reminders,
      conferenceData: {
        createRequest: { requestId: "meet-1741600000000", conferenceSolutionKey: { type: "hangoutsMeet" } },
      },
    });
  });

  it("sends null for blank texts and leaves out empty attendees and the meeting link", () => {
    const body = eventRequest(form({ description: "   ", location: "" }), 1);
    expect(body).toEqual({
      summary: "Planning",
      description: null,
      location: null,
      start: { dateTime: "2025-03-10T14:00:00", timeZone: "Europe/Paris" },
      end: { dateTime: "2025-03-10T15:30:00", timeZone: "Europe/Paris" },
      reminders,
    });
    expect(Object.keys(body)).not.toContain("attendees");
  });
});

describe("addAttendee", () => {
  it.each([
    [[], " a@example.com ", ["a@example.com"]],
    [["a@example.com"], "a@example.com", ["a@example.com"]],
    [["a@example.com"], "b@example.com", ["a@example.com", "b@example.com"]],
    [["a@example.com"], "   ", ["a@example.com"]],
  ])("%j plus %j is %j", (list, input, result) => {
    expect(addAttendee(list, input)).toEqual(result);
  });
});

it("shows time zones with spaces for underscores", () => {
  expect(zoneLabel("America/Los_Angeles")).toBe("America/Los Angeles");
});
