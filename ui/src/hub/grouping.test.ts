import { describe, expect, it } from "vitest";
import type { MeetingGroup } from "./grouping";
import { groupRows, groupView, topGroupIndex } from "./grouping";
import type { MeetingRow } from "./meeting-rows";

// Wednesday 15 January 2025, 15:00 local time; weeks start on Sunday.
const now = new Date(2025, 0, 15, 15, 0).getTime();
const at = (y: number, m: number, d: number, h = 10) => new Date(y, m, d, h).getTime();
const row = (id: string, updatedAt: number): MeetingRow => ({
  id,
  title: id,
  createdAt: updatedAt,
  updatedAt,
  summary: "",
  messageCount: 0,
  firstMessageAt: null,
  lastMessageAt: null,
});
const names = (groups: MeetingGroup[]) =>
  groups.map((g) => `${g.name}/${g.short}:${g.rows.map((r) => r.id).join(",")}`);

describe("groupRows", () => {
  it("puts each meeting in its group, groups in their order", () => {
    const rows = [
      row("today-late", at(2025, 0, 15, 14)),
      row("today", at(2025, 0, 15, 0)),
      row("yesterday", at(2025, 0, 14, 23)),
      row("sunday", at(2025, 0, 12)),
      row("last-week", at(2025, 0, 8)),
      row("month", at(2025, 0, 2)),
      row("december", at(2024, 11, 20)),
      row("november", at(2024, 10, 3)),
      row("december-early", at(2024, 11, 1)),
    ];
    expect(names(groupRows(rows, now))).toEqual([
      "Today/Now:today-late,today",
      "Yesterday/Yst:yesterday",
      "This Week/TW:sunday",
      "Last Week/LW:last-week",
      "This Month/TM:month",
      "December 2024/Dec:december,december-early",
      "November 2024/Nov:november",
    ]);
  });

  it("orders the groups by kind, not by the order the rows came in", () => {
    const rows = [row("november", at(2024, 10, 3)), row("december", at(2024, 11, 20)), row("today", at(2025, 0, 15))];
    expect(groupRows(rows, now).map((g) => g.name)).toEqual(["Today", "December 2024", "November 2024"]);
  });

  it("counts a Monday as yesterday rather than this week", () => {
    const monday = new Date(2025, 0, 13, 12).getTime();
    expect(groupRows([row("sun", at(2025, 0, 12))], monday).map((g) => g.name)).toEqual(["Yesterday"]);
  });

  it.each([
    ["Today", at(2025, 0, 15), "large", 6],
    ["Yesterday", at(2025, 0, 14), "large", 6],
    ["This Week", at(2025, 0, 13), "compact", 8],
    ["Last Week", at(2025, 0, 6), "compact", 8],
    ["This Month", at(2025, 0, 1), "compact", 8],
    ["October 2024", at(2024, 9, 1), "line", 10],
  ] as const)("%s shows %s rows, at most %i", (name, time, density, limit) => {
    expect(groupRows([row("x", time)], now)[0]).toMatchObject({ name, density, limit });
  });
});

describe("groupView", () => {
  const yesterday = groupRows(
    Array.from({ length: 12 }, (_, i) => row(`y${i}`, at(2025, 0, 14, 8) + i)),
    now,
  )[0] as MeetingGroup;

  it("shows 6 of 12 meetings of yesterday with the rest behind Show all", () => {
    const view = groupView(yesterday, false, false);
    expect(view).toMatchObject({ density: "large", hidden: 6 });
    expect(view.shown).toHaveLength(6);
  });

  it.each([
    ["expanded", false, true, 12],
    ["searching", true, false, 12],
  ])("shows every row when %s", (_, searching, expanded, count) => {
    expect(groupView(yesterday, searching, expanded)).toMatchObject({ hidden: 0 });
    expect(groupView(yesterday, searching, expanded).shown).toHaveLength(count);
  });

  it("shows large cards while searching, whatever the group's density", () => {
    const old = groupRows([row("o", at(2024, 5, 1))], now)[0] as MeetingGroup;
    expect(groupView(old, false, false).density).toBe("line");
    expect(groupView(old, true, false).density).toBe("large");
  });

  it("has no Show all when the rows fit", () => {
    const few = groupRows([row("a", at(2025, 0, 14)), row("b", at(2025, 0, 14))], now)[0] as MeetingGroup;
    expect(groupView(few, false, false)).toMatchObject({ hidden: 0 });
  });
});

describe("topGroupIndex", () => {
  const tops = [0, 300, 700];
  it.each([
    [0, 0],
    [239, 0],
    [240, 1],
    [500, 1],
    [640, 2],
    [5000, 2],
  ])("at scroll %i marks group %i", (scrollTop, index) => expect(topGroupIndex(tops, scrollTop)).toBe(index));

  it("marks the first group of an empty list", () => expect(topGroupIndex([], 100)).toBe(0));
});
