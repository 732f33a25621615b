import { describe, expect, it } from "vitest";
import { isResponseContext, isStreamMetadata } from "./metadata";

const hex64 = "a".repeat(64);

function context(overrides: Record<string, unknown> = {}) {
  return {
    version: 1,
    scope: "meeting:1",
    item: { type: "compaction", encrypted_content: "opaque" },
    ...overrides,
  };
}

const search = {
  status: "complete",
  sources: [{ title: "A", url: "https://a.example" }],
  citations: [{ title: "A", url: "https://a.example", start_index: 0, end_index: 4 }],
};

describe("isResponseContext", () => {
  it.each([
    ["the smallest record", context(), true],
    [
      "every optional field",
      context({
        cursor: 3,
        covered_message_count: 0,
        item_fingerprint: hex64,
        history_fingerprint: hex64,
        item: { type: "compaction", encrypted_content: "x", id: "c1" },
      }),
      true,
    ],
    ["another version", context({ version: 2 }), false],
    ["no scope", context({ scope: undefined }), false],
    ["cursor 0", context({ cursor: 0 }), false],
    ["fractional cursor", context({ cursor: 1.5 }), false],
    ["negative covered count", context({ covered_message_count: -1 }), false],
    ["upper-case fingerprint", context({ item_fingerprint: "A".repeat(64) }), false],
    ["short fingerprint", context({ history_fingerprint: "a".repeat(63) }), false],
    ["another item type", context({ item: { type: "message", encrypted_content: "x" } }), false],
    ["empty encrypted content", context({ item: { type: "compaction", encrypted_content: "" } }), false],
    ["numeric item id", context({ item: { type: "compaction", encrypted_content: "x", id: 7 } }), false],
    ["null", null, false],
  ])("%s", (_, value, ok) => {
    expect(isResponseContext(value)).toBe(ok);
  });
});

describe("isStreamMetadata", () => {
  it.each([
    ["an empty record", {}, true],
    ["a relevance", { relevance: "about_me" }, true],
    ["an unknown relevance", { relevance: "neutral", finish_reason: "stop" }, false],
    ["a null finish reason", { finish_reason: null }, true],
    ["a numeric finish reason", { finish_reason: 1 }, false],
    ["a web search", { web_search: search }, true],
    ["a web search still searching", { web_search: { ...search, status: "searching" } }, true],
    ["a web search of another status", { web_search: { ...search, status: "done" } }, false],
    ["a web search without citations", { web_search: { status: "complete", sources: [] } }, false],
    [
      "a citation without numeric indexes",
      { web_search: { ...search, citations: [{ title: "A", url: "u", start_index: "0", end_index: 1 }] } },
      false,
    ],
    ["a source without a url", { web_search: { ...search, sources: [{ title: "A" }] } }, false],
    ["a response context", { response_context: context() }, true],
    ["a broken response context", { response_context: context({ version: 0 }) }, false],
    ["usage of any shape", { usage: { tokens: 3 } }, true],
    ["a list", [], false],
    ["text", "in_domain", false],
  ])("%s", (_, value, ok) => {
    expect(isStreamMetadata(value)).toBe(ok);
  });
});
