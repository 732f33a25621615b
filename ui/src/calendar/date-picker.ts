// The days of the date picker: a month laid out in weeks from Sunday, and which days may be
// picked (today and later).
import type { Dayjs } from "dayjs";

// The month of `month` in weeks of seven; days of the neighbouring months are null.
export function monthWeeks(month: Dayjs): (Dayjs | null)[][] {
  const first = month.startOf("month");
  const cells: (Dayjs | null)[] = Array.from({ length: first.day() }, () => null);
  for (let d = 0; d < first.daysInMonth(); d++) cells.push(first.add(d, "day"));
  while (cells.length % 7 !== 0) cells.push(null);
  return Array.from({ length: cells.length / 7 }, (_, w) => cells.slice(w * 7, w * 7 + 7));
}

export const isPastDay = (day: Dayjs, now: Dayjs): boolean => day.isBefore(now, "day");

// The picker does not go back before the month of today.
export const canShowPreviousMonth = (month: Dayjs, now: Dayjs): boolean => month.isAfter(now, "month");
