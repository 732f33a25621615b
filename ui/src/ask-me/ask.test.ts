import { afterEach, describe, expect, it, vi } from "vitest";
import type { MeetingSource } from "./agent-types";
import { askAcrossMeetings } from "./ask";
import { chatAnswer, drain, fakeDeps, stepScript, textReply } from "./fake-deps";
import type { FakeDeps } from "./fake-deps";
import { fallbackPrompt, noContextPrompt } from "./fallback";

afterEach(() => vi.restoreAllMocks());

const clock = { now: Date.UTC(2025, 2, 14, 9, 30), timeZone: "UTC" };
const hit = (id: string, title: string, snippet: string) => ({
  conversationId: id,
  title,
  updatedAt: 7,
  snippet,
  score: 1,
  matchType: "semantic",
});

function ask(fake: FakeDeps, signal = new AbortController().signal) {
  const sources: MeetingSource[][] = [];
  const text = drain(
    askAcrossMeetings(fake.deps, {
      prompt: "What did Ana promise?",
      signal,
      clock,
      onProgress: () => {},
      onSources: (list) => sources.push(list),
    }),
  );
  return { text, sources };
}

describe("askAcrossMeetings", () => {
  it("answers through the agent with the dated system prompt", async () => {
    const fake = fakeDeps({ agent_step: stepScript(textReply("Ana sends the numbers.")) });
    expect(await ask(fake).text).toBe("Ana sends the numbers.");
    const system = String(fake.argsOf("agent_step")[0]?.system);
    expect(system).toMatch(
      /^Current date & time \(user's local\): Friday, March 14, 2025(?: at|,) 9:30 AM\. Timezone: UTC\./,
    );
    expect(fake.argsOf("chat_stream_response")).toEqual([]);
  });

  it("falls back to the chat stream over fetched context when the agent fails before any output", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const fake = fakeDeps({
      agent_step: stepScript(new Error("agent_step backend error 503 Service Unavailable: ")),
      search_meetings_semantic: () => [hit("m1", "Budget review", "Ana will send the numbers")],
      retrieve_summary_context: () => [{ text: "Numbers due Friday." }],
    });
    fake.handle("chat_stream_response", chatAnswer(fake, "Ana sends them Friday."));
    const run = ask(fake);
    expect(await run.text).toBe("Ana sends them Friday.");
    expect(console.warn).toHaveBeenCalledWith(
      "[Search] agent path failed before output; using legacy path:",
      expect.any(Error),
    );
    expect(fake.argsOf("search_meetings_semantic")).toEqual([{ query: "What did Ana promise?", limit: 5 }]);
    expect(fake.argsOf("retrieve_summary_context")).toEqual([{ query: "What did Ana promise?", limit: 6 }]);
    expect(run.sources).toEqual([[{ conversationId: "m1", title: "Budget review", updatedAt: 7 }]]);
    const [chat] = fake.argsOf("chat_stream_response");
    expect(chat?.userMessage).toBe("What did Ana promise?");
    expect(String(chat?.systemPrompt)).toContain(
      '[Meeting context]\nFrom meeting "Budget review": Ana will send the numbers\nExcerpt 1: Numbers due Friday.',
    );
  });

  it("falls back with the no-context prompt when the searches find nothing or fail", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const fake = fakeDeps({
      agent_step: stepScript(new Error("Network error: refused")),
      search_meetings_semantic: () => Promise.reject("model not loaded"),
      retrieve_summary_context: () => [],
    });
    fake.handle("chat_stream_response", chatAnswer(fake, "I couldn't find anything about it in your meetings."));
    const run = ask(fake);
    await run.text;
    expect(String(fake.argsOf("chat_stream_response")[0]?.systemPrompt)).toMatch(new RegExp(`^${noContextPrompt} `));
    expect(run.sources).toEqual([[]]);
  });

  it("raises the fallback's failure", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const fake = fakeDeps({
      agent_step: stepScript(new Error("first")),
      search_meetings_semantic: () => [],
      retrieve_summary_context: () => [],
      chat_stream_response: () => Promise.reject("provider overloaded"),
    });
    await expect(ask(fake).text).rejects.toThrow("Error in fetchAIResponse: provider overloaded");
  });

  it("takes no fallback once the question was aborted", async () => {
    const abort = new AbortController();
    const fake = fakeDeps({
      agent_step: () => {
        abort.abort();
        return Promise.reject("agent request cancelled");
      },
      cancel_agent_step: () => null,
    });
    expect(await ask(fake, abort.signal).text).toBe("");
    expect(fake.calls.map((c) => c.cmd)).toEqual(["agent_step", "cancel_agent_step"]);
  });
});

describe("fallbackPrompt", () => {
  it("lists at most eight excerpts", () => {
    const excerpts = Array.from({ length: 10 }, (_, i) => `passage ${i + 1}`);
    const prompt = fallbackPrompt([], excerpts);
    expect(prompt).toContain("Excerpt 8: passage 8");
    expect(prompt).not.toContain("Excerpt 9");
    expect(prompt.startsWith("You are Brisvale's meeting assistant. Answer the user's question in detail")).toBe(true);
  });
});
