import dayjs from "dayjs";
import { describe, expect, it } from "vitest";
import { canShowPreviousMonth, isPastDay, monthWeeks } from "./date-picker";

describe("monthWeeks", () => {
  it.each([
    // March 2025 begins on a Saturday and needs six rows.
    ["2025-03-15", 6, 6, 5],
    // February 2026 begins on a Sunday and fills four rows exactly.
    ["2026-02-01", 0, 4, 0],
  ])("%s: %i blanks first, %i weeks, %i blanks last", (date, leading, weeks, trailing) => {
    const grid = monthWeeks(dayjs(date));
    expect(grid).toHaveLength(weeks);
    for (const week of grid) expect(week).toHaveLength(7);
    const cells = grid.flat();
    expect(cells.findIndex((c) => c !== null)).toBe(leading);
    expect(cells.length - 1 - cells.findLastIndex((c) => c !== null)).toBe(trailing);
    const days = cells.filter((c) => c !== null).map((c) => c.date());
    expect(days).toEqual(Array.from({ length: dayjs(date).daysInMonth() }, (_, i) => i + 1));
  });
});

describe("which days and months may be picked", () => {
  const now = dayjs("2025-03-10T18:00:00");
  it.each([
    ["2025-03-09T23:59:00", true],
    ["2025-03-10T00:00:00", false],
    ["2025-04-01T00:00:00", false],
  ])("%s is past: %s", (day, past) => {
    expect(isPastDay(dayjs(day), now)).toBe(past);
  });

  it.each([
    ["2025-03-01", false],
    ["2025-04-01", true],
  ])("from the month of %s going back: %s", (month, allowed) => {
    expect(canShowPreviousMonth(dayjs(month), now)).toBe(allowed);
  });
});
