// The chat stream client: one question becomes one `chat_stream_response` call, whose
// answer arrives as `chat_stream_chunk` events and is handed out piece by piece.
//
// Each ask owns a fresh request id and its three event subscriptions; events of other
// requests (several asks may run at once) are ignored. The subscriptions are released when
// the sequence ends, fails or is abandoned by its consumer.
//
// The sequence ends:
//   normally   once the call's result (the whole answer) has arrived and every chunk before
//              it was handed out; if the result extends what was handed out, the rest is
//              handed out as one more piece (chunks the page missed). A `chat_stream_complete`
//              event means no more chunks will come; the sequence then waits only for the
//              result, which the back end returns right after it.
//   cancelled  when the question's signal fires: the back end is told to cancel and the
//              sequence ends without an error. A signal that fired before the call sends
//              only the cancellation.
//   failed     when the call or a subscription fails: an error with the failure's message.
//
// A question with a chat context carries a context intent: the caller's when it gives one
// (null included), otherwise the label `classify_context_intent` finds for the question,
// asked while the subscriptions are made. It answers null when it is unsure or has no
// sentence model; a failure of that call is only logged and the intent sent as null.
import { asError } from "./errors";
import { isStreamMetadata } from "./metadata";
import { chatStreamArgs } from "./request-args";
import type { AnswerDeps, Question } from "./types";

export const chatStreamCommand = "chat_stream_response";
export const cancelCommand = "cancel_chat_stream_response";
export const chunkEvent = "chat_stream_chunk";
export const metadataEvent = "chat_stream_metadata";
export const completeEvent = "chat_stream_complete";
export const contextIntentCommand = "classify_context_intent";

function cancelNative(deps: AnswerDeps, requestId: string): void {
  deps
    .invoke(cancelCommand, { requestId })
    .catch((e: unknown) => console.warn("[AI Stream] Native cancellation request failed", e));
}

// Subscribes to every event or to none: when one subscription fails, those that succeeded
// are released and the failure is raised.
async function subscribeAll(
  deps: AnswerDeps,
  handlers: ReadonlyArray<readonly [string, (payload: unknown) => void]>,
): Promise<() => void> {
  const settled = await Promise.allSettled(handlers.map(([event, handler]) => deps.listen(event, handler)));
  const unlistens = settled.flatMap((s) => (s.status === "fulfilled" ? [s.value] : []));
  const release = () => {
    for (const unlisten of unlistens) {
      try {
        unlisten();
      } catch (e) {
        console.warn("[AI Stream] releasing a subscription failed", e);
      }
    }
  };
  const failed = settled.find((s) => s.status === "rejected");
  if (failed !== undefined) {
    release();
    throw asError(failed.reason);
  }
  return release;
}

// The question with its context intent (see the header).
async function withContextIntent(deps: AnswerDeps, q: Question): Promise<Question> {
  const context = q.chatContext;
  if (context === undefined || context.contextIntent !== undefined) return q;
  let label: string | null = null;
  try {
    const answer = await deps.invoke<unknown>(contextIntentCommand, { query: q.userMessage });
    if (typeof answer === "string") label = answer;
  } catch (e) {
    console.warn("[AI Stream] context intent unavailable", e);
  }
  return { ...q, chatContext: { ...context, contextIntent: label } };
}

// The payload's fields when the event belongs to this request.
function ownPayload(payload: unknown, requestId: string): Record<string, unknown> | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const fields = payload as Record<string, unknown>;
  return fields.requestId === requestId ? fields : undefined;
}

// What the event handlers and the call have delivered, and a way for the sequence to wait
// for the next delivery.
class Inbox {
  readonly pieces: string[] = [];
  // True once no more chunks are taken: the complete event or the result arrived.
  closed = false;
  result: string | undefined;
  failure: { error: unknown } | undefined;
  #waiter: (() => void) | undefined;

  notify(): void {
    const waiter = this.#waiter;
    this.#waiter = undefined;
    waiter?.();
  }

  next(): Promise<void> {
    return new Promise((resolve) => {
      this.#waiter = resolve;
    });
  }
}

export async function* askWithChatStream(deps: AnswerDeps, q: Question): AsyncGenerator<string> {
  const requestId = deps.randomUUID();
  const signal = q.signal;
  const aborted = () => signal?.aborted === true;
  if (aborted()) {
    cancelNative(deps, requestId);
    return;
  }

  const inbox = new Inbox();
  const classified = withContextIntent(deps, q);
  const release = await subscribeAll(deps, [
    [
      chunkEvent,
      (payload) => {
        const fields = ownPayload(payload, requestId);
        if (fields === undefined || inbox.closed || typeof fields.chunk !== "string") return;
        inbox.pieces.push(fields.chunk);
        inbox.notify();
      },
    ],
    [
      metadataEvent,
      (payload) => {
        const fields = ownPayload(payload, requestId);
        if (fields !== undefined && isStreamMetadata(fields.metadata)) q.onMetadata?.(fields.metadata);
      },
    ],
    [
      completeEvent,
      (payload) => {
        if (ownPayload(payload, requestId) === undefined) return;
        inbox.closed = true;
        inbox.notify();
      },
    ],
  ]);

  let cancelled = false;
  const onAbort = () => {
    if (cancelled) return;
    cancelled = true;
    cancelNative(deps, requestId);
    inbox.notify();
  };

  try {
    const asked = await classified;
    // The signal may have fired while subscribing: the call is not made at all.
    if (aborted()) {
      cancelled = true;
      cancelNative(deps, requestId);
      return;
    }
    signal?.addEventListener("abort", onAbort, { once: true });

    deps.invoke<unknown>(chatStreamCommand, chatStreamArgs(asked, requestId, deps.outputLanguage())).then(
      (answer) => {
        const text = typeof answer === "string" ? answer : "";
        inbox.result = text;
        inbox.closed = true;
        inbox.notify();
        if (cancelled) return;
        try {
          q.onFinal?.(text);
        } catch (e) {
          console.warn("[AI Stream] the final-answer callback failed", e);
        }
      },
      (error: unknown) => {
        inbox.failure = { error };
        inbox.notify();
      },
    );

    let handedOut = "";
    for (;;) {
      if (cancelled) return;
      const piece = inbox.pieces.shift();
      if (piece !== undefined) {
        handedOut += piece;
        yield piece;
        continue;
      }
      if (inbox.failure !== undefined) throw asError(inbox.failure.error);
      const whole = inbox.result;
      if (whole !== undefined) {
        if (whole.length > handedOut.length && whole.startsWith(handedOut)) yield whole.slice(handedOut.length);
        return;
      }
      await inbox.next();
    }
  } finally {
    signal?.removeEventListener("abort", onAbort);
    release();
  }
}
