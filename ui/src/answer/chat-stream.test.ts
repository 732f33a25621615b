import { describe, expect, it, vi } from "vitest";
import { askWithChatStream } from "./chat-stream";
import { askWithGuardrails, outputGuardrails } from "./guardrails";
import { collect, fakeBackend, settle } from "./fake-backend";
import type { StreamMetadata } from "./types";

const chunk = (text: unknown, requestId = "req-1") => ({ requestId, chunk: text });
const allEvents = ["chat_stream_chunk", "chat_stream_metadata", "chat_stream_complete"];

describe("askWithChatStream", () => {
  it("hands out this request's text chunks in order and the tail of the final answer", async () => {
    const b = fakeBackend();
    const onFinal = vi.fn();
    const run = collect(askWithChatStream(b.deps, { userMessage: "Hi", onFinal }));
    await settle();
    b.emit("chat_stream_chunk", chunk("Hel"));
    b.emit("chat_stream_chunk", chunk("other", "req-2"));
    b.emit("chat_stream_chunk", chunk(5));
    b.emit("chat_stream_chunk", chunk("lo"));
    b.finish("Hello world");
    expect(await run.done).toEqual(["Hel", "lo", " world"]);
    expect(onFinal).toHaveBeenCalledWith("Hello world");
    expect([...b.released].sort()).toEqual([...allEvents].sort());
  });

  it("adds no tail when the final answer does not begin with what was handed out", async () => {
    const b = fakeBackend();
    const run = collect(askWithChatStream(b.deps, { userMessage: "Hi" }));
    await settle();
    b.emit("chat_stream_chunk", chunk("Hi"));
    b.finish("Hey there");
    expect(await run.done).toEqual(["Hi"]);
  });

  it("takes no chunks after the complete event and ends with the call's result", async () => {
    const b = fakeBackend();
    const run = collect(askWithChatStream(b.deps, { userMessage: "Hi" }));
    await settle();
    b.emit("chat_stream_chunk", chunk("A"));
    b.emit("chat_stream_complete", { requestId: "req-2" });
    b.emit("chat_stream_chunk", chunk("B"));
    b.emit("chat_stream_complete", { requestId: "req-1" });
    b.emit("chat_stream_chunk", chunk("C"));
    let ended = false;
    void run.done.then(() => (ended = true));
    await settle();
    expect(run.pieces).toEqual(["A", "B"]);
    expect(ended).toBe(false);
    b.finish("AB");
    expect(await run.done).toEqual(["A", "B"]);
  });

  it("passes on only this request's metadata of the expected shape", async () => {
    const b = fakeBackend();
    const seen: StreamMetadata[] = [];
    const run = collect(askWithChatStream(b.deps, { userMessage: "Hi", onMetadata: (m) => seen.push(m) }));
    await settle();
    b.emit("chat_stream_metadata", { requestId: "req-1", metadata: { relevance: "in_domain" } });
    b.emit("chat_stream_metadata", { requestId: "req-1", metadata: { relevance: "neutral", finish_reason: "x" } });
    b.emit("chat_stream_metadata", { requestId: "req-2", metadata: { relevance: "silent" } });
    b.emit("chat_stream_metadata", { requestId: "req-1", metadata: { finish_reason: "stop" } });
    b.finish("");
    await run.done;
    expect(seen).toEqual([{ relevance: "in_domain" }, { finish_reason: "stop" }]);
  });

  it("sends only the cancellation when the signal fired before asking", async () => {
    const b = fakeBackend();
    const controller = new AbortController();
    controller.abort();
    expect(await collect(askWithChatStream(b.deps, { userMessage: "Hi", signal: controller.signal })).done).toEqual([]);
    expect(b.calls).toEqual([{ cmd: "cancel_chat_stream_response", args: { requestId: "req-1" } }]);
    expect(b.subscribed("chat_stream_chunk")).toBe(0);
  });

  it("sends only the cancellation when the signal fires while subscribing", async () => {
    const b = fakeBackend();
    const controller = new AbortController();
    const listen = b.deps.listen;
    b.deps.listen = async (event, handler) => {
      const unlisten = await listen(event, handler);
      controller.abort();
      return unlisten;
    };
    expect(await collect(askWithChatStream(b.deps, { userMessage: "Hi", signal: controller.signal })).done).toEqual([]);
    expect(b.calls.map((c) => c.cmd)).toEqual(["cancel_chat_stream_response"]);
    expect(b.released).toHaveLength(3);
  });

  it("ends without an error when cancelled during the stream, and skips the final callback", async () => {
    const b = fakeBackend();
    const controller = new AbortController();
    const onFinal = vi.fn();
    const run = collect(askWithChatStream(b.deps, { userMessage: "Hi", signal: controller.signal, onFinal }));
    await settle();
    b.emit("chat_stream_chunk", chunk("Part"));
    await settle();
    controller.abort();
    expect(await run.done).toEqual(["Part"]);
    expect(b.calls.at(-1)).toEqual({ cmd: "cancel_chat_stream_response", args: { requestId: "req-1" } });
    expect(b.released).toHaveLength(3);
    b.finish("Part of it");
    b.fail("Chat request cancelled");
    await settle();
    expect(onFinal).not.toHaveBeenCalled();
  });

  it("only logs a failed cancellation", async () => {
    const b = fakeBackend();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    b.failCommand.set("cancel_chat_stream_response", "no such request");
    const controller = new AbortController();
    const run = collect(askWithChatStream(b.deps, { userMessage: "Hi", signal: controller.signal }));
    await settle();
    controller.abort();
    await expect(run.done).resolves.toEqual([]);
    await settle();
    expect(warn).toHaveBeenCalledWith("[AI Stream] Native cancellation request failed", "no such request");
  });

  it("raises the call's failure with its message after the chunks that came before it", async () => {
    const b = fakeBackend();
    const run = collect(askWithChatStream(b.deps, { userMessage: "Hi" }));
    await settle();
    b.emit("chat_stream_chunk", chunk("Half"));
    b.fail("Backend is unavailable");
    await expect(run.done).rejects.toThrow(new Error("Backend is unavailable"));
    expect(run.pieces).toEqual(["Half"]);
    expect(b.released).toHaveLength(3);
  });

  it.each(allEvents)("releases the other subscriptions and fails when subscribing to %s fails", async (event) => {
    const b = fakeBackend();
    b.failListen.add(event);
    await expect(collect(askWithChatStream(b.deps, { userMessage: "Hi" })).done).rejects.toThrow(
      `cannot listen to ${event}`,
    );
    expect([...b.released].sort()).toEqual(allEvents.filter((e) => e !== event).sort());
    expect(b.calls).toEqual([]);
  });

  it("releases its subscriptions when the consumer stops early", async () => {
    const b = fakeBackend();
    const sequence = askWithChatStream(b.deps, { userMessage: "Hi" });
    const first = sequence.next();
    await settle();
    b.emit("chat_stream_chunk", chunk("One"));
    expect(await first).toEqual({ value: "One", done: false });
    await sequence.return(undefined);
    expect(b.released).toHaveLength(3);
  });

  it("sends the question under the request id with the output language", async () => {
    const b = fakeBackend();
    b.deps.outputLanguage = () => "roman_ur";
    const run = collect(
      askWithChatStream(b.deps, {
        userMessage: "Hi",
        systemPrompt: "Be brief",
        chatContext: { mode: "post_meeting", transcriptRevision: "v1:0:811c9dc5" },
      }),
    );
    await settle();
    expect(b.chatArgs()).toMatchObject({
      requestId: "req-1",
      userMessage: "Hi",
      systemPrompt: "Be brief",
      mode: "post_meeting",
      transcriptRevision: "v1:0:811c9dc5",
      outputLanguage: "roman_ur",
    });
    b.finish("");
    await run.done;
  });
});

describe("the context intent of a question", () => {
  async function sent(question: Parameters<typeof askWithChatStream>[1], script?: (b: ReturnType<typeof fakeBackend>) => void) {
    const b = fakeBackend();
    script?.(b);
    const run = collect(askWithChatStream(b.deps, question));
    await settle();
    b.finish("");
    await run.done;
    return { b, intent: b.chatArgs()!.contextIntent };
  }

  it("asks the back end for the question's label when the chat context has none", async () => {
    const { b, intent } = await sent({ userMessage: "What is blocking us?", chatContext: { mode: "live_meeting" } }, (fb) =>
      fb.answerCommand.set("classify_context_intent", "blockers"),
    );
    expect(intent).toBe("blockers");
    expect(b.calls.find((c) => c.cmd === "classify_context_intent")?.args).toEqual({ query: "What is blocking us?" });
  });

  it("sends null when the back end is unsure or fails", async () => {
    expect((await sent({ userMessage: "Hi", chatContext: {} })).intent).toBeNull();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const failed = await sent({ userMessage: "Hi", chatContext: {} }, (fb) => {
      fb.failCommand.set("classify_context_intent", "no model");
    });
    expect(failed.intent).toBeNull();
    expect(warn).toHaveBeenCalledWith("[AI Stream] context intent unavailable", "no model");
    warn.mockRestore();
  });

  it.each([
    ["keeps the caller's intent", { userMessage: "Hi", chatContext: { contextIntent: "comparison" } }, "comparison"],
    ["keeps the caller's null", { userMessage: "Hi", chatContext: { contextIntent: null } }, null],
    ["asks nothing without a chat context", { userMessage: "Hi" }, null],
  ])("%s", async (_, question, expected) => {
    const { b, intent } = await sent(question);
    expect(intent).toBe(expected);
    expect(b.calls.some((c) => c.cmd === "classify_context_intent")).toBe(false);
  });
});

describe("askWithGuardrails", () => {
  async function sentSystemPrompt(question: Parameters<typeof askWithGuardrails>[1]) {
    const b = fakeBackend();
    const run = collect(askWithGuardrails(b.deps, question));
    await settle();
    b.finish("");
    await run.done;
    return b.chatArgs()!.systemPrompt;
  }

  it.each([
    ["appends the guardrails to the caller's prompt", { systemPrompt: "Be kind" }, `Be kind ${outputGuardrails}`],
    ["sends the guardrails alone without a prompt", {}, outputGuardrails],
    ["sends no system prompt with a chat context", { systemPrompt: "Be kind", chatContext: {} }, null],
  ])("%s", async (_, extra, expected) => {
    expect(await sentSystemPrompt({ userMessage: "Hi", ...extra })).toBe(expected);
  });

  it("prefixes a failure's message", async () => {
    const b = fakeBackend();
    const run = collect(askWithGuardrails(b.deps, { userMessage: "Hi" }));
    await settle();
    b.fail("Request timed out");
    await expect(run.done).rejects.toThrow(new Error("Error in fetchAIResponse: Request timed out"));
  });

  it("ends quietly when cancelled", async () => {
    const b = fakeBackend();
    const controller = new AbortController();
    const run = collect(askWithGuardrails(b.deps, { userMessage: "Hi", signal: controller.signal }));
    await settle();
    controller.abort();
    b.fail("Chat request cancelled");
    await expect(run.done).resolves.toEqual([]);
  });
});
