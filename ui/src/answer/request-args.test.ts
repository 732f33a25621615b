import { describe, expect, it } from "vitest";
import { commandRows } from "../testing/command-rows";
import { chatStreamArgs } from "./request-args";
import type { ChatContext, Question } from "./types";

const args = (q: Partial<Question>, context?: ChatContext) =>
  chatStreamArgs({ userMessage: "Hi", ...q, ...(context ? { chatContext: context } : {}) }, "req-1", "en");

describe("chatStreamArgs", () => {
  it("sends exactly the keys the back end's command reads", () => {
    const keys = commandRows().get("chat_stream_response");
    expect(Object.keys(args({})).sort()).toEqual([...(keys ?? [])].sort());
    expect(Object.keys(args({}, { mode: "x" })).sort()).toEqual([...(keys ?? [])].sort());
  });

  it("sends missing context fields as null", () => {
    const sent = args({});
    const { userMessage, outputLanguage, requestId, unifiedMeetingContext, ...rest } = sent;
    expect({ userMessage, outputLanguage, requestId, unifiedMeetingContext }).toEqual({
      userMessage: "Hi",
      outputLanguage: "en",
      requestId: "req-1",
      unifiedMeetingContext: false,
    });
    for (const [key, value] of Object.entries(rest)) expect([key, value]).toEqual([key, null]);
  });

  it.each([
    [undefined, null],
    [[], null],
    [["aGk="], "aGk="],
    [
      ["aGk=", "eW8="],
      ["aGk=", "eW8="],
    ],
  ])("sends images %j as %j", (images, sent) => {
    expect(args({ images }).imageBase64).toEqual(sent);
  });

  it("sends history as JSON text of role and text content parts", () => {
    const sent = args({
      history: [
        { role: "user", content: "Q" },
        { role: "assistant", content: "A" },
      ],
    }).history;
    expect(JSON.parse(sent as string)).toEqual([
      { role: "user", content: [{ type: "text", text: "Q" }] },
      { role: "assistant", content: [{ type: "text", text: "A" }] },
    ]);
    expect(args({ history: [] }).history).toBeNull();
  });

  it("cuts a long custom system prompt to 32,000 characters", () => {
    const sent = args({}, { customSystemPrompt: "x".repeat(40_000) }).customSystemPrompt as string;
    expect(sent).toBe("x".repeat(32_000));
  });

  it("does not leave half of a character pair at the cut", () => {
    const sent = args({}, { customSystemPrompt: "x".repeat(31_999) + "🎉🎉" }).customSystemPrompt as string;
    expect(sent).toBe("x".repeat(31_999));
  });

  it.each([
    [{ unifiedMeetingContext: true }, "unifiedMeetingContext", true],
    [{ unifiedMeetingContext: false }, "unifiedMeetingContext", false],
    [{ isOperationChat: false }, "isOperationChat", false],
    [{ transcriptRevision: 7 }, "transcriptRevision", "7"],
    [{ contextPlan: { steps: ["a"] } }, "contextPlan", '{"steps":["a"]}'],
    [{ attachedFiles: "[]" }, "attachedFiles", "[]"],
    [{ contextMessageCount: 0 }, "contextMessageCount", 0],
    [{ responseContext: { version: 1 } }, "responseContext", { version: 1 }],
  ])("sends %j", (context: ChatContext, key, value) => {
    expect(args({}, context)[key]).toEqual(value);
  });
});
