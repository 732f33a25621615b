import { describe, expect, it } from "vitest";
import {
  clearChatSessionKeys,
  readSnapshot,
  storeQuietly,
  withoutTrailingExchange,
  type SessionStorageLike,
} from "./snapshot";
import type { ChatMessage } from "./types";

const user = (id: string): ChatMessage => ({ id, role: "user", content: id, timestamp: 1 });
const assistant = (id: string): ChatMessage => ({ id, role: "assistant", content: id, timestamp: 2 });
const knownContext = (value: unknown) => (value as { version?: unknown } | null)?.version === 1;

function memoryStorage(entries: Record<string, string> = {}): SessionStorageLike & { data: Map<string, string> } {
  const data = new Map(Object.entries(entries));
  return {
    data,
    get length() {
      return data.size;
    },
    key: (i) => [...data.keys()][i] ?? null,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
}

describe("reading a chat snapshot", () => {
  it("keeps the messages, input and error, skipping messages it cannot read", () => {
    const text = JSON.stringify({
      chatMessages: [user("user-1-1"), { id: "x", role: "system", content: "no" }, { role: "user" }],
      chatInput: "draft",
      chatError: "failed",
      useScreenOnSend: true,
    });
    expect(readSnapshot(text, knownContext)).toEqual({
      chatMessages: [user("user-1-1")],
      chatInput: "draft",
      chatError: "failed",
      useScreenOnSend: true,
    });
  });

  it("keeps a failed answer's retry payload and drops an unknown action", () => {
    const failed = {
      ...assistant("assistant-1-1"),
      error: true,
      retryable: true,
      actionId: "dance",
      retryPayload: { prompt: "p", displayText: "Recap", actionId: "recap", useScreen: false },
    };
    const read = readSnapshot(JSON.stringify({ chatMessages: [failed] }), knownContext);
    expect(read?.chatMessages[0]).toEqual({
      ...assistant("assistant-1-1"),
      error: true,
      retryable: true,
      retryPayload: { prompt: "p", displayText: "Recap", actionId: "recap", useScreen: false },
    });
  });

  it.each([
    ["a valid context keeps a clamped count", { version: 1 }, 9, { version: 1 }, 2],
    ["a valid context keeps a count within range", { version: 1 }, 1, { version: 1 }, 1],
    ["an invalid context drops both", { version: 2 }, 1, undefined, undefined],
    ["a count without a context is dropped", undefined, 1, undefined, undefined],
  ])("%s", (_name, context, count, wantContext, wantCount) => {
    const text = JSON.stringify({
      chatMessages: [user("u"), assistant("a")],
      responseContext: context,
      compactedThroughMessageCount: count,
    });
    const read = readSnapshot(text, knownContext);
    expect(read?.responseContext).toEqual(wantContext);
    expect(read?.compactedThroughMessageCount).toBe(wantCount);
  });

  it.each([null, "not json", "[1,2]", '"text"'])("reads nothing from %j", (text) => {
    expect(readSnapshot(text, knownContext)).toBeUndefined();
  });
});

describe("putting the general chat aside", () => {
  it.each([
    [
      "a streaming answer and its question are dropped",
      [user("u1"), assistant("a1"), user("u2"), assistant("a2")],
      true,
      ["u1", "a1"],
    ],
    ["a finished answer is kept", [user("u1"), assistant("a1")], false, ["u1", "a1"]],
    ["a question waiting for its answer is dropped", [user("u1"), assistant("a1"), user("u2")], false, ["u1", "a1"]],
    ["a question whose answer has not arrived while streaming is dropped", [user("u1")], true, []],
    ["an empty chat stays empty", [], true, []],
  ])("%s", (_name, messages, streaming, ids) => {
    expect(withoutTrailingExchange(messages, streaming).map((m) => m.id)).toEqual(ids);
  });
});

describe("the chat's session keys", () => {
  it("clears only the chat's keys at start-up", () => {
    const storage = memoryStorage({
      "operation-chat:general": "{}",
      "operation-chat:active-session-id": "s1",
      "operation-chat:s1": "{}",
      "assist-panel-open-before-hide": "1",
    });
    clearChatSessionKeys(storage);
    expect([...storage.data.keys()]).toEqual(["assist-panel-open-before-hide"]);
  });

  it("ignores a storage that refuses to write", () => {
    const storage = memoryStorage();
    storage.setItem = () => {
      throw new Error("QuotaExceededError");
    };
    expect(() => storeQuietly(storage, "operation-chat:general", "{}")).not.toThrow();
  });
});
