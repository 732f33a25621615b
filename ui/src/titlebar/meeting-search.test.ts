import { describe, expect, it, vi } from "vitest";
import type { MeetingHit, MeetingRow } from "./meeting-search";
import {
  meetingPath,
  mergeHits,
  readHits,
  readRows,
  readSpeakerNames,
  recentMeetings,
  searchMeetings,
  semanticWanted,
  withTitleMatches,
} from "./meeting-search";

const hit = (id: string, fields: Partial<MeetingHit> = {}): MeetingHit => ({
  conversationId: id,
  title: `Meeting ${id}`,
  updatedAt: 0,
  snippet: `snippet ${id}`,
  score: 0,
  matchType: "keyword",
  ...fields,
});
const kw = (id: string, updatedAt: number, snippet = `kw ${id}`) => hit(id, { updatedAt, snippet });
const sem = (id: string, score: number, matchType: MeetingHit["matchType"] = "semantic") =>
  hit(id, { score, matchType, snippet: `sem ${id}`, updatedAt: 1 });
const row = (id: string, title: string, updatedAt = 0): MeetingRow => ({ id, title, updatedAt });
const order = (hits: MeetingHit[]) => hits.map((h) => `${h.conversationId}:${h.matchType}`);

describe("reading the back end's answers", () => {
  it("keeps well-formed hits and reads an unknown match type as keyword", () => {
    expect(
      readHits([
        { conversationId: "a", title: "A", updatedAt: 5, snippet: "s", score: 0.5, matchType: "hybrid" },
        { conversationId: "b", matchType: "fuzzy" },
        { conversationId: "" },
        { title: "no id" },
        null,
        "text",
      ]),
    ).toEqual([
      { conversationId: "a", title: "A", updatedAt: 5, snippet: "s", score: 0.5, matchType: "hybrid" },
      { conversationId: "b", title: "", updatedAt: 0, snippet: "", score: 0, matchType: "keyword" },
    ]);
    expect(readHits({ hits: [] })).toEqual([]);
  });

  it("reads the speaker names by meeting and leaves out blank or odd values", () => {
    expect(readSpeakerNames({ a: "Grace Hopper", b: "", c: 4, d: null })).toEqual({ a: "Grace Hopper" });
    expect(readSpeakerNames(["Grace"])).toEqual({});
    expect(readSpeakerNames(null)).toEqual({});
  });

  it("reads list rows and skips those without an id", () => {
    expect(readRows([{ id: "a", title: "A", updatedAt: 3, summary: "" }, { title: "x" }, 7])).toEqual([
      { id: "a", title: "A", updatedAt: 3 },
    ]);
    expect(readRows(null)).toEqual([]);
  });
});

describe("merging the two searches", () => {
  it.each([
    {
      name: "semantic by score first, then keyword hits newest first",
      keyword: [kw("k1", 10), kw("k2", 30)],
      semantic: [sem("s1", 0.2), sem("s2", 0.9)],
      expected: ["s2:semantic", "s1:semantic", "k2:keyword", "k1:keyword"],
    },
    {
      name: "a meeting found by both becomes hybrid and ranks by its semantic score",
      keyword: [kw("a", 50), kw("b", 40)],
      semantic: [sem("c", 0.8), sem("b", 0.5)],
      expected: ["c:semantic", "b:hybrid", "a:keyword"],
    },
    {
      name: "a hybrid answer of the semantic search ranks; its keyword-only hit does not",
      keyword: [kw("a", 1)],
      semantic: [sem("h", 0.1, "hybrid"), sem("t", 0.95, "keyword")],
      expected: ["h:hybrid", "t:keyword", "a:keyword"],
    },
    {
      name: "nothing from either",
      keyword: [],
      semantic: [],
      expected: [],
    },
  ])("$name", ({ keyword, semantic, expected }) => {
    expect(order(mergeHits(keyword, semantic))).toEqual(expected);
  });

  it("cuts to eight after ordering, so the best ranked are kept", () => {
    const keyword = Array.from({ length: 8 }, (_, i) => kw(`k${i}`, 100 + i));
    const semantic = [sem("low", 0.1), sem("high", 0.9)];
    const merged = mergeHits(keyword, semantic);
    expect(merged).toHaveLength(8);
    expect(order(merged).slice(0, 3)).toEqual(["high:semantic", "low:semantic", "k7:keyword"]);
    expect(merged.map((h) => h.conversationId)).not.toContain("k0");
  });

  it("gives a hybrid the keyword snippet, and the semantic one when the keyword's is empty", () => {
    const [withText] = mergeHits([kw("a", 1, "…the budget review…")], [sem("a", 0.4)]);
    expect(withText).toMatchObject({ snippet: "…the budget review…", score: 0.4, matchType: "hybrid" });
    const [without] = mergeHits([kw("a", 1, "")], [sem("a", 0.4)]);
    expect(without?.snippet).toBe("sem a");
  });

  it("keeps one hit when a search names a meeting twice", () => {
    expect(order(mergeHits([kw("a", 1), kw("a", 2)], [sem("b", 0.3), sem("b", 0.2)]))).toEqual([
      "b:semantic",
      "a:keyword",
    ]);
  });
});

describe("title matches of the loaded list", () => {
  const rows = [row("a", "Budget review"), row("b", "Weekly sync"), row("c", "BUDGET planning"), row("d", "")];

  it.each([
    { name: "appended after the hits, ignoring case", hits: [hit("x")], query: "budget", expected: ["x", "a", "c"] },
    { name: "not repeated when already found", hits: [hit("c")], query: "budget", expected: ["c", "a"] },
    { name: "none for another word", hits: [hit("x")], query: "retro", expected: ["x"] },
    { name: "the query is trimmed", hits: [], query: "  sync ", expected: ["b"] },
  ])("$name", ({ hits, query, expected }) => {
    expect(withTitleMatches(hits, rows, query).map((h) => h.conversationId)).toEqual(expected);
  });

  it("cuts the whole list to eight", () => {
    const hits = Array.from({ length: 7 }, (_, i) => hit(`h${i}`));
    const result = withTitleMatches(hits, rows, "budget");
    expect(result.map((h) => h.conversationId)).toEqual(["h0", "h1", "h2", "h3", "h4", "h5", "h6", "a"]);
  });

  it("turns a matching row into a plain hit without a snippet", () => {
    expect(withTitleMatches([], [row("a", "Budget", 9)], "bud")).toEqual([
      { conversationId: "a", title: "Budget", updatedAt: 9, snippet: "", score: 0, matchType: "keyword" },
    ]);
  });
});

describe("recent meetings", () => {
  it("lists the eight most recently updated rows, newest first", () => {
    const rows = Array.from({ length: 10 }, (_, i) => row(`r${i}`, "", (i * 7) % 10));
    const recent = recentMeetings(rows);
    expect(recent).toHaveLength(8);
    expect(recent.map((r) => r.updatedAt)).toEqual([9, 8, 7, 6, 5, 4, 3, 2]);
  });
});

describe("running the searches", () => {
  it.each([
    { query: "a", live: false, semantic: false },
    { query: "ab", live: false, semantic: true },
    { query: "é", live: false, semantic: false },
    { query: "ab", live: true, semantic: false },
  ])("for $query with a live meeting $live asks the semantic search: $semantic", ({ query, live, semantic }) => {
    expect(semanticWanted(query, live)).toBe(semantic);
  });

  it("asks both with limit 8 and merges their answers", async () => {
    const invoke = vi.fn((cmd: string) =>
      Promise.resolve(cmd === "search_meetings_keyword" ? [kw("a", 2)] : [sem("a", 0.7), sem("b", 0.3)]),
    );
    const hits = await searchMeetings("budget", false, invoke as never);
    expect(invoke.mock.calls).toEqual([
      ["search_meetings_keyword", { query: "budget", limit: 8 }],
      ["search_meetings_semantic", { query: "budget", limit: 8 }],
    ]);
    expect(order(hits)).toEqual(["a:hybrid", "b:semantic"]);
  });

  it("uses the keyword search alone for a one-letter query", async () => {
    const invoke = vi.fn(() => Promise.resolve([kw("a", 2)]));
    await searchMeetings("b", false, invoke as never);
    expect(invoke.mock.calls).toEqual([["search_meetings_keyword", { query: "b", limit: 8 }]]);
  });

  it.each([
    { failing: "search_meetings_semantic", expected: ["a:keyword"] },
    { failing: "search_meetings_keyword", expected: ["b:semantic"] },
    { failing: "both", expected: [] },
  ])("counts a failing $failing as no hits", async ({ failing, expected }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const invoke = (cmd: string) =>
      failing === cmd || failing === "both"
        ? Promise.reject("database locked")
        : Promise.resolve(cmd === "search_meetings_keyword" ? [kw("a", 1)] : [sem("b", 0.5)]);
    expect(order(await searchMeetings("budget", false, invoke as never))).toEqual(expected);
    expect(warn).toHaveBeenCalled();
  });
});

it("opens a meeting by its id", () => {
  expect(meetingPath("c-1")).toBe("/summary/chat?conversationId=c-1");
  expect(meetingPath("a&b")).toBe("/summary/chat?conversationId=a%26b");
});
