import { afterEach, describe, expect, it } from "vitest";
import { testShell } from "../test-shell";
import { askWithChatStream } from "./chat-stream";
import { answerDeps } from "./deps";
import { collect, settle } from "./fake-backend";

afterEach(() => localStorage.removeItem("output_language"));

describe("answerDeps", () => {
  it("streams an answer over the window's bridge", async () => {
    const t = testShell("main");
    const deps = answerDeps(t.shell);
    deps.randomUUID = () => "req-9";
    const run = collect(askWithChatStream(deps, { userMessage: "Hi" }));
    await settle();
    const [call] = t.fake.invokesOf("chat_stream_response");
    expect(call?.args).toMatchObject({ requestId: "req-9", userMessage: "Hi", outputLanguage: "en" });
    t.fake.sendEvent("chat_stream_chunk", { requestId: "req-9", chunk: "Hello" });
    t.fake.sendEvent("chat_stream_complete", { requestId: "req-9" });
    call!.resolve("Hello there");
    expect(await run.done).toEqual(["Hello", " there"]);
  });

  it("reads the output language setting", () => {
    localStorage.setItem("output_language", "roman_ur");
    expect(answerDeps(testShell("main").shell).outputLanguage()).toBe("roman_ur");
  });

  it("writes diagnostics as a problem line of the development log", async () => {
    const t = testShell("main");
    answerDeps(t.shell).report("ai_answer", "timeout", { action: "assist", meetingRunning: true });
    await settle();
    expect(t.fake.invokesOf("dev_log").map((i) => i.args)).toEqual([
      { line: '[Problem] flow=ai_answer code=timeout {"action":"assist","meetingRunning":true}' },
    ]);
  });
});
