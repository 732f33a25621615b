import { afterEach, describe, expect, it, vi } from "vitest";
import type { AgentMessage } from "./agent-types";
import { fakeDeps } from "./fake-deps";
import { readReply, runModelStep } from "./model-step";

const tool = { name: "search_meetings", description: "Find meetings.", parameters: { type: "object" } };

afterEach(() => vi.restoreAllMocks());

describe("runModelStep", () => {
  it("sends the conversation in chat-completion form with the step settings", async () => {
    const fake = fakeDeps({ agent_step: () => ({ content: "Two meetings.", tool_calls: [] }) });
    const messages: AgentMessage[] = [
      { role: "user", text: "How many budget meetings?" },
      { role: "assistant", text: "", toolCalls: [{ id: "c1", name: "search_meetings", args: { query: "budget" } }] },
      { role: "toolResult", toolCallId: "c1", text: "[]" },
      { role: "assistant", text: "Checking.", toolCalls: [] },
    ];
    const result = await runModelStep(fake.deps, {
      system: "rules",
      messages,
      tools: [tool],
      signal: new AbortController().signal,
    });
    expect(result).toEqual({ stopReason: "stop", text: "Two meetings.", toolCalls: [] });
    expect(fake.argsOf("agent_step")).toEqual([
      {
        messages: [
          { role: "user", content: "How many budget meetings?" },
          {
            role: "assistant",
            content: null,
            tool_calls: [
              { id: "c1", type: "function", function: { name: "search_meetings", arguments: '{"query":"budget"}' } },
            ],
          },
          { role: "tool", tool_call_id: "c1", content: "[]" },
          { role: "assistant", content: "Checking." },
        ],
        tools: [{ type: "function", function: tool }],
        system: "rules",
        maxTokens: 1500,
        reasoningEffort: "none",
        sessionScope: "meeting-search",
        deadlineMs: 30000,
        requestId: "id-1",
      },
    ]);
  });

  it("uses a new request id per step and sends no tools when none are offered", async () => {
    const fake = fakeDeps({ agent_step: () => ({ content: "ok" }) });
    const step = () =>
      runModelStep(fake.deps, { system: "", messages: [], tools: null, signal: new AbortController().signal });
    await step();
    await step();
    expect(fake.argsOf("agent_step").map((a) => [a.requestId, a.tools])).toEqual([
      ["id-1", null],
      ["id-2", null],
    ]);
  });

  it("ends with the tool calls when the reply asks for tools", async () => {
    const fake = fakeDeps({
      agent_step: () => ({
        content: null,
        tool_calls: [{ id: "c7", type: "function", function: { name: "query_db", arguments: '{"sql":"SELECT 1"}' } }],
      }),
    });
    const result = await runModelStep(fake.deps, {
      system: "",
      messages: [],
      tools: [tool],
      signal: new AbortController().signal,
    });
    expect(result).toEqual({
      stopReason: "toolUse",
      text: "",
      toolCalls: [{ id: "c7", name: "query_db", args: { sql: "SELECT 1" } }],
    });
  });

  it("ends with the failure's message", async () => {
    const fake = fakeDeps({ agent_step: () => Promise.reject("agent_step backend error 502 Bad Gateway: ") });
    const result = await runModelStep(fake.deps, {
      system: "",
      messages: [],
      tools: null,
      signal: new AbortController().signal,
    });
    expect(result).toEqual({ stopReason: "error", error: "agent_step backend error 502 Bad Gateway: " });
  });

  it("stops at once when the question is aborted and cancels the step by its id", async () => {
    const fake = fakeDeps({ agent_step: () => new Promise(() => {}), cancel_agent_step: () => null });
    const abort = new AbortController();
    const running = runModelStep(fake.deps, { system: "", messages: [], tools: null, signal: abort.signal });
    await Promise.resolve();
    abort.abort();
    expect(await running).toEqual({ stopReason: "stopped" });
    expect(fake.argsOf("cancel_agent_step")).toEqual([{ requestId: "id-1" }]);
  });

  it("does not ask at all when the question was already aborted", async () => {
    const fake = fakeDeps({ agent_step: () => ({ content: "late" }) });
    const abort = new AbortController();
    abort.abort();
    const result = await runModelStep(fake.deps, { system: "", messages: [], tools: null, signal: abort.signal });
    expect(result).toEqual({ stopReason: "stopped" });
    expect(fake.calls).toEqual([]);
  });
});

describe("readReply", () => {
  const call = (fn: unknown, id: unknown = "c1") => ({
    content: null,
    tool_calls: [{ id, type: "function", function: fn }],
  });
  it.each([
    ["text content", { content: "Hello" }, { text: "Hello", toolCalls: [] }],
    [
      "a list of text blocks",
      {
        content: [
          { type: "text", text: "Hel" },
          { type: "text", text: "lo" },
        ],
      },
      { text: "Hello", toolCalls: [] },
    ],
    [
      "arguments as JSON text",
      call({ name: "a", arguments: '{"q":1}' }),
      { text: "", toolCalls: [{ id: "c1", name: "a", args: { q: 1 } }] },
    ],
    [
      "arguments as an object",
      call({ name: "a", arguments: { q: 1 } }),
      { text: "", toolCalls: [{ id: "c1", name: "a", args: { q: 1 } }] },
    ],
    [
      "unreadable arguments",
      call({ name: "a", arguments: "{q:" }),
      { text: "", toolCalls: [{ id: "c1", name: "a", args: {} }] },
    ],
    [
      "arguments that are not an object",
      call({ name: "a", arguments: "[1,2]" }),
      { text: "", toolCalls: [{ id: "c1", name: "a", args: {} }] },
    ],
    [
      "a call without an id",
      call({ name: "a", arguments: "{}" }, null),
      { text: "", toolCalls: [{ id: "call_0", name: "a", args: {} }] },
    ],
    ["a call without a name", call({ arguments: "{}" }), { text: "", toolCalls: [] }],
    ["no reply at all", null, { text: "", toolCalls: [] }],
  ])("reads %s", (_, reply, expected) => {
    expect(readReply(reply)).toEqual(expected);
  });
});
