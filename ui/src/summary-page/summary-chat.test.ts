import { describe, expect, it, vi } from "vitest";
import type { StoredMessage } from "../summary/card";
import type { SummaryChatDeps, SummaryChatState, SummaryQuestion } from "./summary-chat";
import {
  SummaryChat,
  continuePrompt,
  failedAnswerText,
  looksCutOff,
  mergeChat,
  readChatCache,
  recentQuestions,
  streamingView,
  summaryChatKey,
} from "./summary-chat";

const context = { version: 1, scope: "s", item: { type: "compaction", encrypted_content: "x" } };
const validContext = (v: unknown) => typeof v === "object" && v !== null && (v as { version?: unknown }).version === 1;

describe("looksCutOff", () => {
  it.each([
    ["A complete sentence.", false],
    ["", false],
    ["We agreed on the budget and", true],
    ["Owners are Dana or", true],
    ["Ship it to", true],
    ["Band", false],
    ["Next steps:", true],
    ["Items (", true],
    ["first, second,", true],
    ["a/b/", true],
    ["Closing -", true],
    ["```ts\nconst a = 1;", true],
    ["```ts\nconst a = 1;\n```", false],
    ["## Summary\n##", true],
    ["if (ready) {", true],
    ["for item in items", true],
    ["if (ready) { go(); }", false],
    ["Is it done? Yes, it is.", false],
  ])("%j -> %s", (text, cut) => {
    expect(looksCutOff(text)).toBe(cut);
  });
});

describe("streamingView", () => {
  it.each([
    ["Say this.\nWhy this works:\nIt is short.", "Say this.\n### Why this works\nIt is short."],
    ["**Why this works:**", "### Why this works"],
    ["```js\nlet a", "```js\nlet a\n```"],
    ["```js\nlet a\n```", "```js\nlet a\n```"],
    ["Plain", "Plain"],
  ])("%j", (text, shown) => {
    expect(streamingView(text)).toBe(shown);
  });
});

describe("the session copy", () => {
  const storage = (value: string | null) => ({ getItem: () => value });
  it("reads an unreadable or missing copy as an empty chat", () => {
    for (const value of [null, "{", "42", JSON.stringify({ messages: "no" })]) {
      expect(readChatCache(storage(value), "c", validContext)).toEqual({ messages: [], input: "", popoverOpen: false });
    }
  });
  it("keeps valid messages, clamps the covered count and drops it with an invalid context", () => {
    const messages = [
      { id: "bv-user-1", role: "user", content: "Q", timestamp: 1 },
      { id: "bad", role: "system", content: "x", timestamp: 2 },
    ];
    const cached = readChatCache(
      storage(
        JSON.stringify({
          messages,
          input: "draft",
          popoverOpen: true,
          responseContext: context,
          compactedThroughMessageCount: 9,
        }),
      ),
      "c",
      validContext,
    );
    expect(cached.messages.map((m) => m.id)).toEqual(["bv-user-1"]);
    expect(cached).toMatchObject({ input: "draft", popoverOpen: true, compactedThroughMessageCount: 1 });
    const invalid = readChatCache(
      storage(JSON.stringify({ messages, responseContext: { version: 2 }, compactedThroughMessageCount: 1 })),
      "c",
      validContext,
    );
    expect(invalid.responseContext).toBeUndefined();
    expect(invalid.compactedThroughMessageCount).toBeUndefined();
  });
  it("is kept under the meeting's key", () => {
    expect(summaryChatKey("m-1")).toBe("summary-chat:m-1");
  });
});

describe("mergeChat", () => {
  const m = (
    id: string,
    timestamp: number,
    content = id,
    source: string | undefined = "summary_chat",
  ): StoredMessage => ({
    id,
    role: id.startsWith("bv-user") ? "user" : "assistant",
    content,
    timestamp,
    source,
  });
  it("merges by id in time order, leaves out other sources and saves only what the database lacks", () => {
    const card = {
      messages: [
        m("bv-user-1", 1),
        m("bv-assistant-1", 2, "old"),
        m("assist-1", 0, "live", "meeting_assist"),
        m("msg_0_user", 0, "[Mic] a transcript line"),
      ],
    };
    const cached = [
      m("bv-assistant-1", 2, "new"),
      m("bv-user-5", 5),
      m("bv-assistant-5", 6, failedAnswerText),
      m("bv-user-7", 7, " "),
    ];
    const merged = mergeChat(card, cached);
    expect(merged.messages.map((x) => [x.id, x.content])).toEqual([
      ["bv-user-1", "bv-user-1"],
      ["bv-assistant-1", "new"],
      ["bv-user-5", "bv-user-5"],
      ["bv-assistant-5", failedAnswerText],
      ["bv-user-7", " "],
    ]);
    expect(merged.unsaved.map((x) => x.id)).toEqual(["bv-user-5"]);
    expect(merged.unsaved[0]?.source).toBe("summary_chat");
  });
});

describe("recentQuestions", () => {
  it("lists each question once, newest first", () => {
    const q = (content: string, timestamp: number): StoredMessage => ({
      id: `u${timestamp}`,
      role: "user",
      content,
      timestamp,
    });
    const list = [
      q("A?", 1),
      { id: "a", role: "assistant", content: "x", timestamp: 2 },
      q("B?", 3),
      q("a?", 4),
      q(" ", 5),
    ];
    expect(recentQuestions(list)).toEqual(["a?", "B?"]);
  });
});

// A chat whose answers come from scripted pieces per question.
function harness(
  script: (q: SummaryQuestion, n: number) => AsyncIterable<string>,
  initial: Partial<SummaryChatState> = {},
) {
  const asked: SummaryQuestion[] = [];
  const saved: StoredMessage[][] = [];
  let clock = 1000;
  const deps: SummaryChatDeps = {
    ask: (q) => {
      asked.push(q);
      return script(q, asked.length);
    },
    save: (messages) => {
      saved.push(messages);
      return Promise.resolve();
    },
    now: () => clock++,
    fingerprint: (t) => `fp:${t.length}`,
    validContext,
    log: vi.fn(),
    reportFailure: vi.fn(),
  };
  const states: SummaryChatState[] = [];
  const chat = new SummaryChat(deps, { messages: [], ...initial }, (s) => states.push(s));
  return { chat, asked, saved, states, deps };
}

async function* pieces(...parts: string[]) {
  for (const p of parts) {
    await Promise.resolve();
    yield p;
  }
}

const meeting = { conversationId: "m-1", transcript: "[Mic] hello", speakerName: undefined, userName: "Ada" };

describe("SummaryChat", () => {
  it("saves the question at once, sends the meeting as context and saves the answer", async () => {
    const earlier: StoredMessage[] = [
      { id: "bv-user-1", role: "user", content: "Q1", timestamp: 1, source: "summary_chat" },
      { id: "bv-assistant-1", role: "assistant", content: "A1", timestamp: 2, source: "summary_chat" },
    ];
    const h = harness(() => pieces("The budget ", "is approved."), { messages: earlier, responseContext: context });
    await h.chat.ask("  What was decided? ", meeting);

    expect(h.saved[0]).toEqual([
      { id: "bv-user-1000", role: "user", content: "What was decided?", timestamp: 1000, source: "summary_chat" },
    ]);
    const q = h.asked[0]!;
    expect(q.userMessage).toBe("What was decided?");
    expect(q.history).toEqual([
      { role: "user", content: "Q1" },
      { role: "assistant", content: "A1" },
    ]);
    expect(q.chatContext).toEqual({
      mode: "post_meeting",
      speakerName: "Unknown Speaker",
      speakerId: "Unknown Speaker",
      transcript: "[Mic] hello",
      conversationId: "m-1",
      userProfile: { name: "Ada" },
      responseContext: context,
      transcriptRevision: "fp:11",
      contextMessageCount: 3,
    });
    const final = h.chat.current();
    expect(final.streamingId).toBeUndefined();
    expect(final.messages.at(-1)).toMatchObject({ id: "bv-assistant-1000", content: "The budget is approved." });
    expect(h.saved[1]?.[0]).toMatchObject({ id: "bv-assistant-1000", content: "The budget is approved." });
    expect(
      h.states.some((s) => s.streamingId === "bv-assistant-1000" && s.messages.at(-1)?.content === "The budget "),
    ).toBe(true);
  });

  it("continues a cut-off answer once, without the response context", async () => {
    const h = harness((_q, n) => (n === 1 ? pieces("Owners are Dana and") : pieces("Lee.")));
    await h.chat.ask("Who owns it?", meeting);
    expect(h.asked).toHaveLength(2);
    const again = h.asked[1]!;
    expect(again.userMessage).toBe(continuePrompt);
    expect(again.history.slice(-2)).toEqual([
      { role: "user", content: "Who owns it?" },
      { role: "assistant", content: "Owners are Dana and" },
    ]);
    expect(again.chatContext).not.toHaveProperty("responseContext");
    expect(again.chatContext).not.toHaveProperty("contextMessageCount");
    expect(h.chat.current().messages.at(-1)?.content).toBe("Owners are Dana and\nLee.");
  });

  it("does not continue a second time", async () => {
    const h = harness(() => pieces("still going and"));
    await h.chat.ask("Q", meeting);
    expect(h.asked).toHaveLength(2);
  });

  it("keeps the newest response context with its covered count", async () => {
    const h = harness((q) => {
      q.onMetadata({ response_context: { ...context, covered_message_count: 4 } });
      q.onMetadata({ response_context: { version: 9 } });
      return pieces("Done.");
    });
    await h.chat.ask("Q", meeting);
    expect(h.chat.current().responseContext).toMatchObject({ covered_message_count: 4 });
    expect(h.chat.current().compactedThroughMessageCount).toBe(4);
  });

  it.each([
    [
      "a failing stream",
      () => ({ [Symbol.asyncIterator]: () => ({ next: () => Promise.reject(new Error("network")) }) }),
    ],
    ["an empty answer", () => pieces("  ")],
  ])("shows the failure text for %s and does not save it", async (_name, script) => {
    const h = harness(script as () => AsyncIterable<string>);
    await h.chat.ask("Q", meeting);
    expect(h.chat.current().messages.at(-1)?.content).toBe(failedAnswerText);
    expect(h.chat.current().streamingId).toBeUndefined();
    expect(h.saved).toHaveLength(1);
    expect(h.deps.reportFailure).toHaveBeenCalledTimes(1);
  });

  it("a new question aborts the previous one, whose pieces are dropped", async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const h = harness((q, n) => {
      if (n === 2) return pieces("Second.");
      return (async function* () {
        yield "First ";
        await gate;
        expect(q.signal.aborted).toBe(true);
        yield "late";
      })();
    });
    const first = h.chat.ask("One", meeting);
    await Promise.resolve();
    await Promise.resolve();
    const second = h.chat.ask("Two", meeting);
    release();
    await Promise.all([first, second]);
    const contents = h.chat.current().messages.map((m) => m.content);
    expect(contents).not.toContain("First late");
    expect(contents.at(-1)).toBe("Second.");
  });

  it("ignores an empty question", async () => {
    const h = harness(() => pieces("x"));
    await h.chat.ask("   ", meeting);
    expect(h.asked).toHaveLength(0);
    expect(h.saved).toHaveLength(0);
  });
});
