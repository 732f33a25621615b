// The recent meetings list in groups by update time (today, yesterday, this week, last
// week, this month, then one group per older month), how densely each group shows its
// rows, and which group the side rail marks while the list scrolls.
import dayjs from "dayjs";
import type { MeetingRow } from "./meeting-rows";

export type Density = "large" | "compact" | "line";

export interface MeetingGroup {
  // "Today", "Yesterday", "This Week", "Last Week", "This Month" or "MMMM YYYY".
  name: string;
  // The side rail's label.
  short: string;
  density: Density;
  // How many rows show before "Show all".
  limit: number;
  rows: MeetingRow[];
}

interface Bucket {
  name: string;
  short: string;
  density: Density;
  limit: number;
  // The named groups in their order, then the month groups.
  rank: number;
  // The month's first moment for a month group (newest first), else 0.
  month: number;
}

const named = (name: string, short: string, density: Density, limit: number, rank: number): Bucket => ({
  name,
  short,
  density,
  limit,
  rank,
  month: 0,
});

function bucketOf(at: number, now: number): Bucket {
  const day = dayjs(at);
  const today = dayjs(now);
  if (day.isSame(today, "day")) return named("Today", "Now", "large", 6, 0);
  if (day.isSame(today.subtract(1, "day"), "day")) return named("Yesterday", "Yst", "large", 6, 1);
  if (day.isSame(today, "week")) return named("This Week", "TW", "compact", 8, 2);
  if (day.isSame(today.subtract(1, "week"), "week")) return named("Last Week", "LW", "compact", 8, 3);
  if (day.isSame(today, "month")) return named("This Month", "TM", "compact", 8, 4);
  const month = day.startOf("month");
  return {
    name: month.format("MMMM YYYY"),
    short: month.format("MMM"),
    density: "line",
    limit: 10,
    rank: 5,
    month: month.valueOf(),
  };
}

// Groups in their fixed order; inside a group the rows keep the order they came in.
export function groupRows(rows: readonly MeetingRow[], now: number): MeetingGroup[] {
  const groups = new Map<string, { bucket: Bucket; rows: MeetingRow[] }>();
  for (const row of rows) {
    const bucket = bucketOf(row.updatedAt, now);
    const group = groups.get(bucket.name);
    if (group === undefined) groups.set(bucket.name, { bucket, rows: [row] });
    else group.rows.push(row);
  }
  return [...groups.values()]
    .sort((a, b) => a.bucket.rank - b.bucket.rank || b.bucket.month - a.bucket.month)
    .map(({ bucket, rows: members }) => ({
      name: bucket.name,
      short: bucket.short,
      density: bucket.density,
      limit: bucket.limit,
      rows: members,
    }));
}

export interface GroupView {
  density: Density;
  shown: MeetingRow[];
  // Rows behind "Show all", 0 when every row shows.
  hidden: number;
}

// What a group shows: with a query every group shows all its rows as large cards.
export function groupView(group: MeetingGroup, searching: boolean, expanded: boolean): GroupView {
  if (searching) return { density: "large", shown: group.rows, hidden: 0 };
  if (expanded || group.rows.length <= group.limit) return { density: group.density, shown: group.rows, hidden: 0 };
  return { density: group.density, shown: group.rows.slice(0, group.limit), hidden: group.rows.length - group.limit };
}

export const railTopSlackPx = 60;

// The group at the top of the list: the last one whose top is within the slack of the
// scroll position; the first when none is.
export function topGroupIndex(tops: readonly number[], scrollTop: number): number {
  let index = 0;
  tops.forEach((top, i) => {
    if (top <= scrollTop + railTopSlackPx) index = i;
  });
  return index;
}
