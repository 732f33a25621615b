// Failed answers: which kind of failure a message names (for diagnostics), the text the
// user sees, and the report sent to the diagnostics log.
import { errorMessage } from "./errors";
import type { AnswerDeps } from "./types";

export type FailureCode =
  | "backend_unavailable"
  | "timeout"
  | "worker_start_failed"
  | "stream_ended_early"
  | "stream_failed"
  | "worker_io"
  | "prompt_invalid"
  | "context_invalid"
  | "model_request_invalid"
  | "protocol_error"
  | "provider_error"
  | "network"
  | `backend_http_${number}`
  | "other";

// Not failures of the answer: the user stopped it.
const cancellation = /cancel|abort/;

// Failures with their own handling elsewhere (sign-in, a context that moved on, a busy or
// stopped worker, rejected images, rate limits); reporting them would only add noise.
const unreported = [
  /authentication failed/,
  /401/,
  /sign in/,
  /unauthorized/,
  /context changed/,
  /context has ended/,
  /already has an active prompt/,
  /images/,
  /worker stopped/,
  /rejected the request\s*\(\s*429/,
];

// Checked in order: the first match names the failure.
const kinds: ReadonlyArray<readonly [RegExp, FailureCode]> = [
  [/backend is unavailable/, "backend_unavailable"],
  [/timed out|timeout/, "timeout"],
  [/could not start|runtime/, "worker_start_failed"],
  [/ended before completion|ended early/, "stream_ended_early"],
  [/stream failed/, "stream_failed"],
  [/could not communicate|could not read meeting pi output/, "worker_io"],
  [/prompt is invalid/, "prompt_invalid"],
  [/meeting context[\s\S]*(?:is invalid|too large)/, "context_invalid"],
  [/model (?:context|content|messages?|body)|backend request is/, "model_request_invalid"],
  [/returned an? (?:invalid|unsupported)|invalid utf-8|is invalid|too large/, "protocol_error"],
  [/provider/, "provider_error"],
  [/network|failed to fetch/, "network"],
];

const httpRejection = /rejected the request\s*\(\s*(\d{3})\b/;

// The failure's kind, or null for a cancellation or a failure that is not reported.
export function classifyFailure(message: string): FailureCode | null {
  const m = message.toLowerCase();
  if (cancellation.test(m) || unreported.some((p) => p.test(m))) return null;
  for (const [pattern, code] of kinds) if (pattern.test(m)) return code;
  const status = httpRejection.exec(m);
  return status === null ? "other" : `backend_http_${Number(status[1])}`;
}

export const timedOutText = "Response timed out. Please try again.";
export const genericFailureText = "Something went wrong. Please try again.";

export function failureText(error: unknown): string {
  const message = errorMessage(error);
  const code = classifyFailure(message);
  if (code === "stream_failed" || code === "timeout") return timedOutText;
  return message.trim() === "" ? genericFailureText : message;
}

// Reports a reportable failure under the flow "ai_answer"; nothing while offline, where
// every request fails for the same known reason.
export function reportAnswerFailure(deps: AnswerDeps, error: unknown, action: string, meetingRunning: boolean): void {
  const code = classifyFailure(errorMessage(error));
  if (code === null) return;
  if (typeof navigator !== "undefined" && navigator.onLine === false) return;
  deps.report("ai_answer", code, { action, meetingRunning });
}
