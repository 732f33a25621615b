// One prompt to the worker as a sequence of text pieces. The worker's events for the
// request ("meeting_pi_event", told apart by request id) bring the text as it is written,
// the usage and the progress steps; the command's result is the whole answer, of which
// what was not yet given out is given at the end. Leaving early (a cancel, an invalid
// runtime, or a caller that stops reading) aborts the worker's turn if it is still running.
import { throwIfCancelled } from "./cancel";
import type { MeetingPiDeps } from "./deps";
import type { PiSession } from "./session";
import { contextChangedText } from "./texts";

export const piEventName = "meeting_pi_event";

export interface PromptHooks {
  signal?: AbortSignal;
  valid(): boolean;
  onUsage(usage: unknown): void;
  onStep(step: unknown): void;
  // The command was sent; `call` settles when the worker's turn has ended.
  onSent(call: Promise<unknown>): void;
}

type Outcome = { ok: true; text: unknown } | { ok: false; error: unknown };

export async function* streamPrompt(
  deps: MeetingPiDeps,
  session: PiSession,
  requestId: string,
  args: Record<string, unknown>,
  hooks: PromptHooks,
): AsyncGenerator<string> {
  const pieces: string[] = [];
  let outcome: Outcome | undefined;
  let wake: (() => void) | undefined;
  const notify = () => {
    const resume = wake;
    wake = undefined;
    resume?.();
  };
  const unlisten = await deps.listen(piEventName, (payload) => {
    if (typeof payload !== "object" || payload === null) return;
    const event = payload as { requestId?: unknown; type?: unknown; delta?: unknown; usage?: unknown; step?: unknown };
    if (event.requestId !== requestId) return;
    if (event.type === "text_delta" && typeof event.delta === "string" && event.delta !== "") {
      pieces.push(event.delta);
      notify();
    } else if (event.type === "metadata" && event.usage !== undefined) {
      hooks.onUsage(event.usage);
    } else if (event.type === "step") {
      hooks.onStep(event.step);
    }
  });
  const { signal } = hooks;
  signal?.addEventListener("abort", notify);
  const started = deps.now();
  const elapsed = () => deps.now() - started;
  let running = false;
  let completed = false;
  let firstText = true;
  const given = (piece: string) => {
    if (firstText) deps.log(`[MeetingPi] first_text requestId=${requestId} elapsedMs=${elapsed()}`);
    firstText = false;
    return piece;
  };
  try {
    throwIfCancelled(signal);
    const call = session.prompt({ requestId, ...args });
    running = true;
    hooks.onSent(call);
    void call.then(
      (text) => {
        running = false;
        outcome = { ok: true, text };
        notify();
      },
      (error: unknown) => {
        running = false;
        outcome = { ok: false, error };
        notify();
      },
    );
    let yielded = "";
    for (;;) {
      throwIfCancelled(signal);
      if (!hooks.valid()) throw new Error(contextChangedText);
      const piece = pieces.shift();
      if (piece !== undefined) {
        yielded += piece;
        yield given(piece);
        continue;
      }
      if (outcome !== undefined) {
        if (!outcome.ok) throw outcome.error;
        const whole = typeof outcome.text === "string" ? outcome.text : "";
        if (whole.length > yielded.length && whole.startsWith(yielded)) yield given(whole.slice(yielded.length));
        completed = true;
        deps.log(`[MeetingPi] completed requestId=${requestId} elapsedMs=${elapsed()}`);
        return;
      }
      await new Promise<void>((resolve) => (wake = resolve));
    }
  } finally {
    signal?.removeEventListener("abort", notify);
    unlisten();
    if (running) session.abort();
    if (!completed) deps.log(`[MeetingPi] failed_or_cancelled requestId=${requestId} elapsedMs=${elapsed()}`);
  }
}
