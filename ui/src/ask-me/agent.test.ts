import { afterEach, describe, expect, it, vi } from "vitest";
import type { MeetingSource } from "./agent-types";
import { runAgent } from "./agent";
import { drain, fakeDeps, stepScript, textReply, toolReply } from "./fake-deps";
import type { FakeDeps } from "./fake-deps";

afterEach(() => vi.restoreAllMocks());

const hit = (id: string, title: string) => ({
  conversationId: id,
  title,
  updatedAt: 5,
  snippet: "",
  score: 1,
  matchType: "semantic",
});

function start(fake: FakeDeps, signal = new AbortController().signal) {
  const progress: Array<string | null> = [];
  const sources: MeetingSource[][] = [];
  const text = drain(
    runAgent(fake.deps, {
      question: "What did we decide on the budget?",
      system: "rules",
      signal,
      onProgress: (label) => progress.push(label),
      onSources: (list) => sources.push(list),
    }),
  );
  return { text, progress, sources };
}

// The messages each step sent, by role (and tool call id for tool results).
const stepShapes = (fake: FakeDeps) =>
  fake
    .argsOf("agent_step")
    .map((a) => (a.messages as Array<{ role: string; tool_call_id?: string }>).map((m) => m.tool_call_id ?? m.role));

describe("runAgent", () => {
  it("runs the tools the model asks for and answers with their results", async () => {
    const fake = fakeDeps({
      agent_step: stepScript(
        toolReply(["search_meetings", { query: "budget" }]),
        textReply("**Budget review** agreed it."),
      ),
      search_meetings_semantic: () => [hit("m1", "Budget review")],
    });
    const run = start(fake);
    expect(await run.text).toBe("**Budget review** agreed it.");
    expect(run.progress).toEqual(["Searching meetings…", null]);
    expect(run.sources).toEqual([[{ conversationId: "m1", title: "Budget review", updatedAt: 5 }]]);
    expect(stepShapes(fake)).toEqual([["user"], ["user", "assistant", "call-search_meetings-0"]]);
    const toolMessage = (fake.argsOf("agent_step")[1]?.messages as unknown[])[2];
    expect(toolMessage).toEqual({
      role: "tool",
      tool_call_id: "call-search_meetings-0",
      content: JSON.stringify([hit("m1", "Budget review")]),
    });
  });

  it("runs the calls of one step in parallel and keeps the first source of each meeting", async () => {
    const pending: Array<() => void> = [];
    const later = (value: unknown) => new Promise((resolve) => pending.push(() => resolve(value)));
    const fake = fakeDeps({
      agent_step: stepScript(
        toolReply(["search_meetings", { query: "budget" }], ["keyword_search", { query: "Q3" }]),
        textReply("Done."),
      ),
      search_meetings_semantic: () => later([hit("m1", "Budget review")]),
      search_meetings_keyword: () => later([hit("m1", "Budget review (old title)"), hit("m2", "Weekly sync")]),
    });
    const run = start(fake);
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    for (const resolve of pending) resolve();
    expect(await run.text).toBe("Done.");
    expect(run.sources[0]?.map((s) => s.title)).toEqual(["Budget review", "Weekly sync"]);
  });

  it("offers tools on six steps only and then asks for an answer without them", async () => {
    const fake = fakeDeps({ search_decisions: () => [] });
    let steps = 0;
    fake.handle("agent_step", (args) => {
      steps++;
      return args.tools === null
        ? { content: "Here is what I found.", tool_calls: toolReply(["search_decisions", { query: "x" }]).tool_calls }
        : toolReply(["search_decisions", { query: "x" }]);
    });
    const run = start(fake);
    expect(await run.text).toBe("Here is what I found.");
    expect(steps).toBe(7);
    expect(fake.argsOf("agent_step").map((a) => a.tools === null)).toEqual([
      false,
      false,
      false,
      false,
      false,
      false,
      true,
    ]);
    expect(fake.argsOf("search_decisions")).toHaveLength(6);
  });

  it("hands a failed or unknown tool's error to the model and goes on", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const fake = fakeDeps({
      agent_step: stepScript(
        toolReply(["query_db", { sql: "DELETE FROM conversations" }], ["browse_web", { url: "x" }]),
        textReply("I could not count them."),
      ),
      db_readonly_select: () => Promise.reject("Only SELECT (or WITH … SELECT) queries are allowed"),
    });
    const run = start(fake);
    expect(await run.text).toBe("I could not count them.");
    const messages = fake.argsOf("agent_step")[1]?.messages as Array<{ content: string }>;
    expect(messages.slice(2).map((m) => m.content)).toEqual([
      "Error: Only SELECT (or WITH … SELECT) queries are allowed",
      "Error: there is no tool named browse_web",
    ]);
  });

  it("turns the rows of a count question into related meetings", async () => {
    const fake = fakeDeps({
      agent_step: stepScript(
        toolReply(["query_db", { sql: "SELECT id, title FROM conversations WHERE created_at >= 1" }]),
        textReply("You had **2** meetings last week."),
      ),
      db_readonly_select: () => ({
        columns: ["id", "title"],
        rows: [
          { id: "m3", title: "Weekly sync" },
          { id: "m4", title: "Hiring loop debrief" },
        ],
        row_count: 2,
        truncated: false,
      }),
    });
    const run = start(fake);
    await run.text;
    expect(run.progress[0]).toBe("Counting meetings…");
    expect(run.sources[0]?.map((s) => s.conversationId)).toEqual(["m3", "m4"]);
  });

  it("raises the step's error when nothing was said yet", async () => {
    const fake = fakeDeps({
      agent_step: stepScript(new Error("agent_step backend error 500 Internal Server Error: ")),
    });
    const run = start(fake);
    await expect(run.text).rejects.toThrow("agent_step backend error 500 Internal Server Error: ");
    expect(run.sources).toEqual([]);
  });

  it("keeps what was said when a later step fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const fake = fakeDeps({
      agent_step: stepScript(
        { content: "Let me look.", tool_calls: toolReply(["search_summaries", { query: "budget" }]).tool_calls },
        new Error("Network error: reset"),
      ),
      retrieve_summary_context: () => [],
    });
    const run = start(fake);
    expect(await run.text).toBe("Let me look.");
    expect(run.sources).toEqual([[]]);
  });

  it("separates the texts of successive steps by a blank line", async () => {
    const fake = fakeDeps({
      agent_step: stepScript(
        { content: "Looking.", tool_calls: toolReply(["search_summaries", { query: "budget" }]).tool_calls },
        textReply("Found it."),
      ),
      retrieve_summary_context: () => [],
    });
    expect(await start(fake).text).toBe("Looking.\n\nFound it.");
  });

  it("ends quietly, without another step, when aborted while a tool runs", async () => {
    const abort = new AbortController();
    const fake = fakeDeps({
      agent_step: stepScript(toolReply(["search_summaries", { query: "budget" }]), textReply("never")),
      retrieve_summary_context: () => {
        abort.abort();
        return [];
      },
    });
    const run = start(fake, abort.signal);
    expect(await run.text).toBe("");
    expect(fake.argsOf("agent_step")).toHaveLength(1);
    expect(run.sources).toEqual([]);
  });
});
