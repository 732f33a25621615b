import dayjs from "dayjs";
import { describe, expect, it } from "vitest";
import { dayGroups, durationText, pageFigures, pageTimeRange, startsInText } from "./page-figures";
import { calendarEvent, meetingAt } from "./test-events";

const now = dayjs("2025-03-10T10:00:00");

describe("durationText", () => {
  it.each([
    [0, "0m"],
    [45, "45m"],
    [59, "59m"],
    [60, "1h"],
    [90, "1h 30m"],
    [125, "2h 5m"],
    [600, "10h"],
  ])("%i minutes read %j", (minutes, text) => {
    expect(durationText(minutes * 60_000)).toBe(text);
  });
});

describe("pageFigures", () => {
  it("counts all events, today's not yet started ones, and the length of timed events with a valid range", () => {
    const events = [
      meetingAt("09:00", "09:30"), // today, started
      meetingAt("10:30", "11:15"), // today, to come
      meetingAt("16:00", "16:00"), // today, to come; no valid range
      calendarEvent({ start: "2025-03-10", end: "2025-03-11", is_all_day: true }), // all day
      calendarEvent({ start: "2025-03-11T08:00:00", end: "2025-03-11T09:00:00" }), // tomorrow
    ];
    expect(pageFigures(events, now)).toEqual({ total: "05", upcomingToday: "02", duration: "2h 15m" });
  });

  it("shows none as two zeros and 0m", () => {
    expect(pageFigures([], now)).toEqual({ total: "00", upcomingToday: "00", duration: "0m" });
  });

  it("keeps counts of two digits or more as they are", () => {
    const events = Array.from({ length: 123 }, () => calendarEvent({ start: "2025-03-12T08:00:00" }));
    expect(pageFigures(events, now).total).toBe("123");
  });
});

describe("dayGroups", () => {
  it("groups by the local day of the start in order, today's group headed Today", () => {
    const a = calendarEvent({ start: "2025-03-12T08:00:00", end: "2025-03-12T09:00:00" });
    const b = meetingAt("15:00", "16:00");
    const c = calendarEvent({ start: "2025-03-12", end: "2025-03-13", is_all_day: true });
    const d = meetingAt("11:00", "12:00");
    expect(dayGroups([a, b, c, d], now).map((g) => [g.heading, g.events])).toEqual([
      ["Today", [d, b]],
      ["Wed, Mar 12", [c, a]],
    ]);
  });
});

describe("startsInText", () => {
  it.each([
    ["2025-03-10T10:00:10", "Starts in 1 min"],
    ["2025-03-10T10:45:00", "Starts in 45 min"],
    ["2025-03-10T10:59:30", "Starts in 60 min"],
    ["2025-03-10T11:00:00", "Starts in 1 hours"],
    ["2025-03-10T12:40:00", "Starts in 3 hours"],
    ["2025-03-12T10:00:00", "Starts in 48 hours"],
    ["2025-03-10T10:00:00", undefined],
    ["2025-03-10T09:00:00", undefined],
  ])("an event at %s: %j", (start, text) => {
    expect(startsInText(calendarEvent({ start, end: "2025-03-13T00:00:00" }), now)).toBe(text);
  });

  it("says nothing for an all-day event", () => {
    expect(
      startsInText(calendarEvent({ start: "2025-03-11", end: "2025-03-12", is_all_day: true }), now),
    ).toBeUndefined();
  });
});

describe("pageTimeRange", () => {
  it.each([
    [meetingAt("09:05", "13:30"), "09:05 – 13:30"],
    [meetingAt("09:05", "09:05"), "09:05"],
    [calendarEvent({ start: "2025-03-10", end: "2025-03-11", is_all_day: true }), "All day"],
  ])("%#", (event, text) => {
    expect(pageTimeRange(event)).toBe(text);
  });
});
