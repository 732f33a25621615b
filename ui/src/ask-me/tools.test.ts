import { afterEach, describe, expect, it, vi } from "vitest";
import type { FakeDeps } from "./fake-deps";
import { chatAnswer, fakeDeps } from "./fake-deps";
import { expansionPrompt } from "./term-expansion";
import { agentTools, toolLabel } from "./tools";

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const toolNamed = (name: string) => {
  const tool = agentTools.find((t) => t.name === name);
  if (tool === undefined) throw new Error(`no tool ${name}`);
  return tool;
};

function run(fake: FakeDeps, name: string, args: Record<string, unknown>) {
  return toolNamed(name).run(args, { deps: fake.deps, signal: new AbortController().signal });
}

const hit = (id: string, title: string) => ({
  conversationId: id,
  title,
  updatedAt: 1_700_000_000_000,
  snippet: "…",
  score: 0.8,
  matchType: "semantic",
});

describe("the agent's tools", () => {
  it("offers the seven tools, each with a JSON-schema parameter object", () => {
    expect(agentTools.map((t) => [t.name, t.label])).toEqual([
      ["search_meetings", "Searching meetings…"],
      ["search_transcript", "Reading transcripts…"],
      ["search_summaries", "Reading summaries…"],
      ["search_decisions", "Finding decisions…"],
      ["get_meeting_details", "Opening a meeting…"],
      ["keyword_search", "Keyword search…"],
      ["query_db", "Counting meetings…"],
    ]);
    for (const tool of agentTools) {
      expect(tool.parameters.type).toBe("object");
      expect(Array.isArray(tool.parameters.required)).toBe(true);
    }
    expect(toolLabel("browse_web")).toBe("Searching…");
  });

  it.each([
    ["search_meetings", { query: "budget" }, "search_meetings_semantic", { query: "budget", limit: 5 }],
    ["search_meetings", { query: "budget", limit: 2 }, "search_meetings_semantic", { query: "budget", limit: 2 }],
    [
      "search_transcript",
      { query: "pricing" },
      "retrieve_relevant_context",
      { query: "pricing", limit: 6, meetingId: null, speakerId: null },
    ],
    [
      "search_transcript",
      { query: "pricing", meetingId: "m1" },
      "retrieve_relevant_context",
      { query: "pricing", limit: 6, meetingId: "m1", speakerId: null },
    ],
    ["search_summaries", { query: "roadmap", limit: "3" }, "retrieve_summary_context", { query: "roadmap", limit: 3 }],
    ["search_decisions", { query: "vendor" }, "search_decisions", { query: "vendor", limit: 5 }],
    ["get_meeting_details", { meetingId: "m2" }, "get_meeting_conversations", { meetingId: "m2", limit: 50 }],
    ["keyword_search", { query: "PROD-11", limit: 0 }, "search_meetings_keyword", { query: "PROD-11", limit: 8 }],
    ["keyword_search", { query: "PROD-11", limit: "many" }, "search_meetings_keyword", { query: "PROD-11", limit: 8 }],
    [
      "query_db",
      { sql: "SELECT COUNT(*) FROM conversations" },
      "db_readonly_select",
      { sql: "SELECT COUNT(*) FROM conversations" },
    ],
  ])("%s with %j calls %s", async (name, args, cmd, expected) => {
    const fake = fakeDeps({ [cmd]: () => [{ id: "x" }] });
    const outcome = await run(fake, name, args);
    expect(fake.calls).toEqual([{ cmd, args: expected }]);
    expect(outcome.text).toBe('[{"id":"x"}]');
  });

  it.each([
    ["search_meetings", {}, "query is required"],
    ["search_transcript", { query: "   " }, "query is required"],
    ["get_meeting_details", { limit: 3 }, "meetingId is required"],
    ["query_db", { sql: 7 }, "sql is required"],
  ])("%s refuses %j without calling the back end", async (name, args, message) => {
    const fake = fakeDeps();
    await expect(run(fake, name, args)).rejects.toThrow(message);
    expect(fake.calls).toEqual([]);
  });

  it.each([
    ["search_decisions", { query: "x" }, "search_decisions", "[]"],
    ["query_db", { sql: "SELECT 1" }, "db_readonly_select", '{"columns":[],"rows":[],"row_count":0,"truncated":false}'],
  ])("%s reads a command that returned nothing as an empty result", async (name, args, cmd, text) => {
    const fake = fakeDeps({ [cmd]: () => null });
    expect((await run(fake, name, args)).text).toBe(text);
  });

  it.each(["search_meetings", "keyword_search"])("%s names the meetings it found as sources", async (name) => {
    const fake = fakeDeps({
      search_meetings_semantic: () => [hit("m1", "Budget review"), hit("m2", "Weekly sync")],
      search_meetings_keyword: () => [hit("m1", "Budget review"), hit("m2", "Weekly sync")],
    });
    expect((await run(fake, name, { query: "budget" })).sources).toEqual([
      { conversationId: "m1", title: "Budget review", updatedAt: 1_700_000_000_000 },
      { conversationId: "m2", title: "Weekly sync", updatedAt: 1_700_000_000_000 },
    ]);
  });

  it("query_db names the rows with a text id and title as sources", async () => {
    const fake = fakeDeps({
      db_readonly_select: () => ({
        columns: ["id", "title", "updated_at"],
        rows: [
          { id: "m4", title: "Hiring loop debrief", updated_at: 1_700_000_100_000 },
          { id: "m5", title: "Quarterly planning" },
          { id: 9, title: "numeric id" },
          { "COUNT(*)": 2 },
        ],
        row_count: 4,
        truncated: false,
      }),
    });
    expect((await run(fake, "query_db", { sql: "SELECT id, title FROM conversations" })).sources).toEqual([
      { conversationId: "m4", title: "Hiring loop debrief", updatedAt: 1_700_000_100_000 },
      { conversationId: "m5", title: "Quarterly planning", updatedAt: 0 },
    ]);
  });
});

describe("the transcript search", () => {
  const expanding = (first: unknown[], reply: string) => {
    const fake = fakeDeps();
    let searches = 0;
    fake.handle("retrieve_relevant_context", () => (searches++ === 0 ? first : [{ text: "PROD-11 shipped" }]));
    fake.handle("chat_stream_response", chatAnswer(fake, reply));
    return fake;
  };

  it("searches again with expanded terms when a query with a number finds nothing", async () => {
    const fake = expanding([], 'Terms: ["PROD-11", "prod 11", "PROD-11", "x"]');
    const outcome = await run(fake, "search_transcript", { query: "status of prod 11" });
    expect(fake.argsOf("chat_stream_response")).toHaveLength(1);
    expect(fake.argsOf("chat_stream_response")[0]).toMatchObject({ userMessage: "status of prod 11" });
    expect(String(fake.argsOf("chat_stream_response")[0]?.systemPrompt)).toContain(expansionPrompt);
    expect(fake.argsOf("retrieve_relevant_context")).toEqual([
      { query: "status of prod 11", limit: 6, meetingId: null, speakerId: null },
      { query: "status of prod 11", limit: 6, meetingId: null, speakerId: null, extraTerms: ["prod-11", "prod 11"] },
    ]);
    expect(outcome.text).toBe('[{"text":"PROD-11 shipped"}]');
  });

  it.each([
    ["the first search found something", [{ text: "hit" }], "what did ana say about the launch"],
    ["the query is short and has no number", [], "launch status"],
  ])("does not expand when %s", async (_, first, query) => {
    const fake = expanding(first, '["launch"]');
    await run(fake, "search_transcript", { query });
    expect(fake.argsOf("chat_stream_response")).toHaveLength(0);
    expect(fake.argsOf("retrieve_relevant_context")).toHaveLength(1);
  });

  it("does not search again when the expansion yields no usable term", async () => {
    const fake = expanding([], "I cannot help with that.");
    const outcome = await run(fake, "search_transcript", { query: "what happened to ticket 42" });
    expect(fake.argsOf("retrieve_relevant_context")).toHaveLength(1);
    expect(outcome.text).toBe("[]");
  });
});
