import { describe, expect, it } from "vitest";
import type { MeetingRow } from "./meeting-rows";
import { countLine, filterRows, hubStateOf, meetingMinutes, readMeetingRows, summaryPreview } from "./meeting-rows";

const minute = 60_000;
const row = (o: Partial<MeetingRow> = {}): MeetingRow => ({
  id: "c1",
  title: "Weekly sync",
  createdAt: 0,
  updatedAt: 0,
  summary: "",
  messageCount: 0,
  firstMessageAt: null,
  lastMessageAt: null,
  ...o,
});
const long = (minutes: number, o: Partial<MeetingRow> = {}) =>
  row({ messageCount: 10, firstMessageAt: 0, lastMessageAt: minutes * minute, ...o });

describe("readMeetingRows", () => {
  it("reads the list's rows and drops what is not a row", () => {
    const answer = [
      {
        id: "a",
        title: "A",
        createdAt: 1,
        updatedAt: 2,
        summary: null,
        messageCount: 3,
        firstMessageAt: 4,
        lastMessageAt: null,
      },
      { id: "", title: "no id" },
      null,
      { id: "b" },
    ];
    expect(readMeetingRows(answer)).toEqual([
      {
        id: "a",
        title: "A",
        createdAt: 1,
        updatedAt: 2,
        summary: "",
        messageCount: 3,
        firstMessageAt: 4,
        lastMessageAt: null,
      },
      row({ id: "b", title: "" }),
    ]);
    expect(readMeetingRows({ rows: [] })).toEqual([]);
  });
});

describe("meetingMinutes", () => {
  it.each([
    ["two messages 30 minutes apart", row({ messageCount: 2, firstMessageAt: 0, lastMessageAt: 30 * minute }), 30],
    ["rounded to the nearest minute", row({ messageCount: 2, firstMessageAt: 0, lastMessageAt: 90_000 }), 2],
    ["a single message", row({ messageCount: 1, firstMessageAt: 0, lastMessageAt: 30 * minute }), 0],
    ["no first time", row({ messageCount: 5, firstMessageAt: null, lastMessageAt: 30 * minute }), 0],
    ["no last time", row({ messageCount: 5, firstMessageAt: 0, lastMessageAt: null }), 0],
    ["under half a minute", row({ messageCount: 5, firstMessageAt: 0, lastMessageAt: 20_000 }), 0],
    ["times out of order", row({ messageCount: 5, firstMessageAt: 10 * minute, lastMessageAt: 0 }), 0],
  ])("%s", (_, r, minutes) => expect(meetingMinutes(r)).toBe(minutes));
});

describe("hubStateOf", () => {
  it.each([
    [false, 0, "loading"],
    [true, 0, "fresh"],
    [true, 1, "one"],
    [true, 2, "power"],
    [true, 40, "power"],
  ] as const)("loaded %s with %i meetings is %s", (loaded, total, state) =>
    expect(hubStateOf(loaded, total)).toBe(state),
  );
});

describe("countLine", () => {
  const rows = (n: number, minutes = 0) => Array.from({ length: n }, (_, i) => long(minutes, { id: `c${i}` }));
  it.each([
    ["a query", "power", rows(7), "sync", 3, "3 of 7 match"],
    ["a query with no match", "one", rows(1), "zz", 0, "0 of 1 match"],
    ["no meetings", "fresh", [], "", 0, "Nothing yet"],
    ["one meeting", "one", rows(1, 45), "", 1, "1 meeting · search covers transcripts too"],
    ["hours of meetings", "power", rows(3, 50), "", 3, "3 meetings · 3 hrs summarized"],
    ["less than half an hour in all", "power", rows(2, 10), "", 2, "2 meetings"],
    ["meetings without a length", "power", rows(5), "", 5, "5 meetings"],
    ["a blank query", "power", rows(2), "   ", 2, "2 meetings"],
    ["still loading", "loading", [], "", 0, ""],
  ] as const)("%s", (_, state, list, query, matches, line) =>
    expect(countLine(state, list, query, matches)).toBe(line),
  );
});

describe("filterRows", () => {
  const list = [
    row({ id: "old", title: "Client Call", updatedAt: 1 }),
    row({ id: "new", title: "client review", updatedAt: 3 }),
    row({ id: "mid", title: "Standup", updatedAt: 2 }),
  ];
  it.each([
    ["", ["new", "mid", "old"]],
    ["CLIENT", ["new", "old"]],
    ["  stand ", ["mid"]],
    ["budget", []],
  ])("%j keeps %j, newest first", (query, ids) => expect(filterRows(list, query).map((r) => r.id)).toEqual(ids));
});

describe("summaryPreview", () => {
  it.each([
    [
      "headings dropped, lines joined",
      "# Summary\n\nWe agreed on the plan.\n## Next\nShip it.",
      "We agreed on the plan. Ship it.",
    ],
    [
      "list marks removed",
      "- first point\n* second\n+ third\n1. fourth\n2) fifth",
      "first point second third fourth fifth",
    ],
    ["emphasis removed", "**Decision:** use _the_ new *pricing* and `v2`", "Decision: use the new pricing and v2"],
    ["underscores inside words kept", "rename user_id to account_id", "rename user_id to account_id"],
    ["CRLF lines", "Line one\r\nLine two", "Line one Line two"],
    ["only headings", "# Title\n## Notes", ""],
  ])("%s", (_, summary, preview) => expect(summaryPreview(summary)).toBe(preview));

  it("stops at 180 characters", () => {
    const text = summaryPreview(`${"word ".repeat(100)}`);
    expect(text.length).toBeLessThanOrEqual(180);
    expect(text.startsWith("word word")).toBe(true);
  });
});
