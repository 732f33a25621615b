import dayjs from "dayjs";
import { describe, expect, it } from "vitest";
import {
  barHeightPx,
  daySummary,
  doneText,
  emptyDayText,
  eventsOn,
  freeGapsAfter,
  isJoinHighlighted,
  panelHeading,
  planToday,
  upNextText,
  weekStrip,
  wrapsAtText,
} from "./day-plan";
import { calendarEvent, meetingAt } from "./test-events";

const now = dayjs("2025-03-10T10:00:00");

describe("the seven-day strip", () => {
  it("counts each day's meetings from today on, by the day they start", () => {
    const events = [
      meetingAt("08:00", "08:30"),
      calendarEvent({ start: "2025-03-11T23:30:00", end: "2025-03-12T00:30:00" }),
      calendarEvent({ start: "2025-03-12", end: "2025-03-13", is_all_day: true }),
      calendarEvent({ start: "2025-03-16T09:00:00", end: "2025-03-16T10:00:00" }),
      calendarEvent({ start: "2025-03-17T09:00:00", end: "2025-03-17T10:00:00" }),
    ];
    const strip = weekStrip(events, now);
    expect(strip.map((d) => d.day.format("ddd D"))).toEqual([
      "Mon 10",
      "Tue 11",
      "Wed 12",
      "Thu 13",
      "Fri 14",
      "Sat 15",
      "Sun 16",
    ]);
    expect(strip.map((d) => d.count)).toEqual([1, 1, 1, 0, 0, 0, 1]);
  });

  it.each([
    [0, 2],
    [1, 5.2],
    [4, 11.8],
    [5, 14],
    [9, 14],
  ])("a day with %i meetings has a %f px bar", (count, px) => {
    expect(barHeightPx(count)).toBeCloseTo(px);
  });
});

describe("panelHeading", () => {
  it.each([
    ["fresh", 0, { title: "Your day" }],
    ["one", 1, { title: "Your day", count: "1 meeting" }],
    ["power", 0, { title: "This week", count: "0 meetings" }],
    ["power", 3, { title: "This week", count: "3 meetings" }],
    ["loading", 2, { title: "This week", count: "2 meetings" }],
  ] as const)("state %s with %i meetings", (state, count, heading) => {
    expect(panelHeading(state, count)).toEqual(heading);
  });
});

describe("today around now", () => {
  it("puts what ended before now first, then the next meeting (even one running), then the rest", () => {
    const done = meetingAt("08:00", "09:00");
    const running = meetingAt("09:30", "10:30");
    const later = meetingAt("11:00", "11:30");
    // No usable end: it counts as 45 minutes, so 09:00 + 45 min is over by 10:00.
    const endless = meetingAt("09:00", "09:00");
    const plan = planToday(eventsOn([later, running, done, endless], now), now);
    expect(plan.past).toEqual([done, endless]);
    expect(plan.next).toBe(running);
    expect(plan.later).toEqual([later]);
  });

  it("has no next meeting once everything is over", () => {
    expect(planToday([meetingAt("08:00", "09:00")], now).next).toBeUndefined();
  });

  it.each([
    ["10:00", "Up next · now"],
    ["10:00:59", "Up next · now"],
    ["09:30", "Up next · now"],
    ["10:01", "Up next · in 1 min"],
    ["10:59", "Up next · in 59 min"],
    ["11:00", "Up next · in 1 h 0 m"],
    ["12:25", "Up next · in 2 h 25 m"],
  ])("a meeting starting at %s reads %j", (start, text) => {
    const [h, m, s = "00"] = start.split(":");
    const event = calendarEvent({ start: `2025-03-10T${h}:${m}:${s}`, end: "2025-03-10T23:00:00" });
    expect(upNextText(event, now)).toBe(text);
  });
});

describe("free time between meetings", () => {
  it.each([
    [
      "a gap under 25 minutes is not mentioned",
      [meetingAt("09:00", "09:30"), meetingAt("09:54", "10:30")],
      [undefined, undefined],
    ],
    ["25 minutes are", [meetingAt("09:00", "09:30"), meetingAt("09:55", "10:30")], ["25 min free", undefined]],
    ["hours read as h and m", [meetingAt("09:00", "09:30"), meetingAt("11:05", "11:30")], ["1 h 35 m free", undefined]],
    [
      "a short meeting inside a long one opens no gap before the long one ends",
      [meetingAt("09:00", "12:00"), meetingAt("09:30", "10:00"), meetingAt("12:10", "13:00")],
      [undefined, undefined, undefined],
    ],
    [
      "a meeting without an end counts as 45 minutes",
      [meetingAt("09:00", "09:00"), meetingAt("10:15", "11:00")],
      ["30 min free", undefined],
    ],
    [
      "all-day events neither have nor bound a gap",
      [calendarEvent({ start: "2025-03-10", end: "2025-03-11", is_all_day: true }), meetingAt("09:00", "10:00")],
      [undefined, undefined],
    ],
  ])("%s", (_, events, gaps) => {
    expect(freeGapsAfter(events)).toEqual(gaps);
  });

  it.each([
    [
      "the latest end of the timed meetings",
      [meetingAt("09:00", "17:15"), meetingAt("10:00", "11:00")],
      "Wraps at 5:15 PM",
    ],
    ["45 minutes after a start without an end", [meetingAt("16:00", "16:00")], "Wraps at 4:45 PM"],
    [
      "nothing with only all-day events",
      [calendarEvent({ start: "2025-03-10", end: "2025-03-11", is_all_day: true })],
      undefined,
    ],
  ])("wraps at %s", (_, events, text) => {
    expect(wrapsAtText(events)).toBe(text);
  });
});

describe("Join stands out", () => {
  it.each([
    ["10:11", false],
    ["10:10", true],
    ["09:00", true],
    ["08:59:59", false],
  ])("at now for a meeting starting at %s: %s", (start, highlighted) => {
    const [h, m, s = "00"] = start.split(":");
    const event = calendarEvent({ start: `2025-03-10T${h}:${m}:${s}`, end: "2025-03-10T23:00:00" });
    expect(isJoinHighlighted(event, now)).toBe(highlighted);
  });
});

describe("the day's texts", () => {
  it.each([
    [0, 0, true, "clear"],
    [3, 1, true, "3 meetings · 1 done"],
    [1, 0, false, "1 meeting"],
  ])("%i meetings, %i done, today %s: %j", (count, done, today, text) => {
    expect(daySummary(count, done, today)).toBe(text);
  });

  it.each([
    [0, "Done for today."],
    [1, "Done for today, 1 meeting behind you."],
    [4, "Done for today, 4 meetings behind you."],
  ])("done with %i behind", (past, text) => {
    expect(doneText(past)).toBe(text);
  });

  it("says the day is clear", () => {
    expect(emptyDayText(true)).toBe("No meetings today. Your day is clear.");
    expect(emptyDayText(false)).toBe("No meetings this day. Your day is clear.");
  });
});
