import { describe, expect, it, vi } from "vitest";
import { classifyFailure, failureText, reportAnswerFailure } from "./failures";
import type { AnswerDeps } from "./types";

describe("classifyFailure", () => {
  it.each([
    ["Chat request cancelled", null],
    ["The operation was aborted", null],
    ["Backend is unavailable", "backend_unavailable"],
    ["Request timed out after 30s", "timeout"],
    ["TIMEOUT", "timeout"],
    ["Meeting Pi could not start", "worker_start_failed"],
    ["Node runtime missing", "worker_start_failed"],
    ["Stream ended before completion", "stream_ended_early"],
    ["The answer ended early", "stream_ended_early"],
    ["Stream failed: reset", "stream_failed"],
    ["Could not communicate with Meeting Pi", "worker_io"],
    ["Could not read Meeting Pi output", "worker_io"],
    ["Prompt is invalid", "prompt_invalid"],
    ["Meeting context for this session is invalid", "context_invalid"],
    ["Meeting context is too large", "context_invalid"],
    ["Model messages could not be built", "model_request_invalid"],
    ["Backend request is malformed", "model_request_invalid"],
    ["Service returned an unsupported reply", "protocol_error"],
    ["Reply has invalid UTF-8", "protocol_error"],
    ["Payload too large", "protocol_error"],
    ["Upstream provider error", "provider_error"],
    ["Network unreachable", "network"],
    ["Failed to fetch", "network"],
    ["Backend rejected the request (503)", "backend_http_503"],
    ["Backend rejected the request (429)", null],
    ["Authentication failed", null],
    ["HTTP 401", null],
    ["Please sign in again", null],
    ["Unauthorized", null],
    ["Meeting assistant context changed; please retry", null],
    ["The meeting context has ended", null],
    ["Session already has an active prompt", null],
    ["Too many images attached", null],
    ["Meeting Pi worker stopped", null],
    ["Something odd", "other"],
  ])("%s", (message, code) => {
    expect(classifyFailure(message)).toBe(code);
  });
});

describe("failureText", () => {
  it.each([
    ["Stream failed: reset", "Response timed out. Please try again."],
    [new Error("Request timed out"), "Response timed out. Please try again."],
    ["Backend is unavailable", "Backend is unavailable"],
    [new Error(""), "Something went wrong. Please try again."],
    [undefined, "Something went wrong. Please try again."],
    [{ message: "Provider overloaded" }, "Provider overloaded"],
  ])("%s", (error, text) => {
    expect(failureText(error)).toBe(text);
  });
});

describe("reportAnswerFailure", () => {
  const online = (value: boolean) => vi.spyOn(navigator, "onLine", "get").mockReturnValue(value);

  function deps() {
    const report = vi.fn<AnswerDeps["report"]>();
    return { deps: { report } as unknown as AnswerDeps, report };
  }

  it("reports a classified failure with the action and the meeting state", () => {
    online(true);
    const { deps: d, report } = deps();
    reportAnswerFailure(d, "Backend rejected the request (502)", "assist", true);
    expect(report).toHaveBeenCalledWith("ai_answer", "backend_http_502", { action: "assist", meetingRunning: true });
  });

  it.each([
    ["a cancellation", "Chat request cancelled", true],
    ["an unreported failure", "Authentication failed", true],
    ["any failure while offline", "Network unreachable", false],
  ])("skips %s", (_, message, isOnline) => {
    online(isOnline);
    const { deps: d, report } = deps();
    reportAnswerFailure(d, new Error(message), "typed", false);
    expect(report).not.toHaveBeenCalled();
  });
});
