import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeBackend, pushSource } from "./fake-backend";
import { runPacedDisplay } from "./paced-display";
import type { PacedRun } from "./paced-display";
import type { StreamMetadata, WebSearch } from "./types";

// A run over a hand-fed source, with fake timers and animation frames that run only when
// the test says so.
function pacedRun(extra: Partial<PacedRun> = {}) {
  const b = fakeBackend();
  const frames: Array<() => void> = [];
  b.deps.requestFrame = (cb) => void frames.push(cb);
  const feed = pushSource();
  const shown: string[] = [];
  const flags = { streamStarted: false };
  let current = true;
  const result = runPacedDisplay(b.deps, {
    question: { userMessage: "Hi" },
    assistantMessageId: "a1",
    show: (text) => shown.push(text),
    flags,
    isCurrent: () => current,
    source: feed.source,
    ...extra,
  });
  return {
    b,
    feed,
    shown,
    flags,
    result,
    frames,
    supersede: () => (current = false),
    runFrames: () => frames.splice(0).forEach((frame) => frame()),
  };
}

// Lets the run take what was fed, moving the clock by `ms`.
const pass = (ms = 0) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(10_000);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("runPacedDisplay", () => {
  it("shows the first visible piece at once, then repaints at most every 50 ms on a frame", async () => {
    const r = pacedRun();
    r.feed.push("\n");
    await pass();
    expect(r.shown).toEqual([]);
    expect(r.flags.streamStarted).toBe(false);

    r.feed.push("Hello");
    await pass();
    expect(r.shown).toEqual(["Hello"]);
    expect(r.flags.streamStarted).toBe(true);

    await pass(10);
    r.feed.push(" world");
    r.feed.push("!");
    await pass(39);
    expect(r.frames).toHaveLength(0);
    await pass(1);
    expect(r.frames).toHaveLength(1);
    expect(r.shown).toEqual(["Hello"]);
    r.runFrames();
    expect(r.shown).toEqual(["Hello", "Hello world!"]);

    // Quiet for longer than the interval: the next piece waits only for a frame.
    await pass(80);
    r.feed.push(" Bye");
    await pass();
    expect(r.frames).toHaveLength(1);
    r.runFrames();
    expect(r.shown.at(-1)).toBe("Hello world! Bye");

    r.feed.push(" now");
    r.feed.end();
    const result = await r.result;
    expect(r.shown.at(-1)).toBe("Hello world! Bye now");
    expect(result.text).toBe("\nHello world! Bye now");
  });

  it("drops the pending repaint at the end and repaints once", async () => {
    const r = pacedRun();
    r.feed.push("One");
    await pass();
    r.feed.push(" two");
    await pass();
    r.feed.end();
    await r.result;
    await pass(100);
    r.runFrames();
    expect(r.shown).toEqual(["One", "One two"]);
  });

  it("shows a repaint only when the cleaned text changed", async () => {
    const r = pacedRun();
    r.feed.push("Hello");
    await pass(60);
    r.feed.push(" <thi");
    await pass();
    r.runFrames();
    expect(r.shown).toEqual(["Hello"]);
  });

  it.each([
    ["cancelled", (_r: ReturnType<typeof pacedRun>, c: AbortController) => c.abort()],
    ["superseded", (r: ReturnType<typeof pacedRun>) => r.supersede()],
  ])("shows nothing more once %s", async (_, stop) => {
    const controller = new AbortController();
    const r = pacedRun({ question: { userMessage: "Hi", signal: controller.signal } });
    r.feed.push("Hello");
    await pass();
    r.feed.push(" world");
    await pass();
    stop(r, controller);
    await pass(100);
    r.runFrames();
    r.feed.end();
    const result = await r.result;
    expect(r.shown).toEqual(["Hello"]);
    expect(result.text).toBe("Hello world");
  });

  it("logs the latency line once, at the first repaint with a letter or digit", async () => {
    const r = pacedRun({ clickTime: 9_800 });
    r.feed.push("**");
    await pass(100);
    expect(r.b.devLines).toEqual([]);
    r.feed.push("Hi");
    await pass(50);
    r.runFrames();
    r.feed.push(" there");
    await pass(50);
    r.runFrames();
    r.feed.end();
    await r.result;
    expect(r.b.devLines).toEqual(["[Latency] click_to_first_text ms=350"]);
  });

  it("raises the source's failure and leaves no repaint behind", async () => {
    const r = pacedRun();
    r.feed.push("Half");
    await pass();
    r.feed.push(" more");
    await pass();
    r.feed.fail(new Error("Stream failed"));
    await expect(r.result).rejects.toThrow("Stream failed");
    await pass(100);
    r.runFrames();
    expect(r.shown).toEqual(["Half"]);
  });

  it("gives a producer's metadata to the run and to the question", async () => {
    const seen: StreamMetadata[] = [];
    const feed = pushSource();
    let report: ((m: StreamMetadata) => void) | undefined;
    const r = pacedRun({
      question: { userMessage: "Hi", onMetadata: (m) => seen.push(m) },
      source: (onMetadata) => {
        report = onMetadata;
        return feed.source;
      },
    });
    report!({ relevance: "in_domain", finish_reason: "stop" });
    feed.push("Hi");
    feed.end();
    expect(await r.result).toMatchObject({ text: "Hi", relevance: "in_domain", finishReason: "stop" });
    expect(seen).toEqual([{ relevance: "in_domain", finish_reason: "stop" }]);
  });
});

describe("runPacedDisplay without a source", () => {
  const webSearch: WebSearch = {
    status: "complete",
    sources: [{ title: "A", url: "https://a.example" }],
    citations: [],
  };

  it("asks with guardrails, removes citations after a web search and keeps the metadata", async () => {
    vi.useRealTimers();
    const b = fakeBackend();
    b.deps.requestFrame = (cb) => cb();
    const shown: string[] = [];
    const searches: WebSearch[] = [];
    const seen: StreamMetadata[] = [];
    const responseContext = { version: 1, scope: "s", item: { type: "compaction", encrypted_content: "e" } };
    const run = runPacedDisplay(b.deps, {
      question: { userMessage: "Rates?", onMetadata: (m) => seen.push(m) },
      assistantMessageId: "a1",
      show: (text) => shown.push(text),
      flags: { streamStarted: false },
      isCurrent: () => true,
      onWebSearch: (w) => searches.push(w),
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(b.calls[0]!.cmd).toBe("chat_stream_response");
    b.emit("chat_stream_metadata", {
      requestId: "req-1",
      metadata: { relevance: "in_domain", web_search: webSearch, response_context: responseContext },
    });
    b.emit("chat_stream_chunk", { requestId: "req-1", chunk: "Rates rose [1]." });
    b.finish("Rates rose [1]. See https://a.example");
    const result = await run;
    expect(shown.at(-1)).toBe("Rates rose. See");
    expect(searches).toEqual([webSearch]);
    expect(seen).toHaveLength(1);
    expect(result).toEqual({
      text: "Rates rose [1]. See https://a.example",
      relevance: "in_domain",
      webSearch,
      responseContext,
    });
  });
});
