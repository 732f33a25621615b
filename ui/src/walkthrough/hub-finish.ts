// The hand-over from the hub tour to the assist bar tour: check the microphone, bring up
// the assist bar, start a real meeting through the same request as the start button, and
// when it started tell the main window to run its tour. A meeting that does not start
// (or does not answer within 30 s) pauses the walkthrough with a notice.
import { micRequiredEvent } from "../hub/mic-access";
import { blockingMicStatuses } from "../meeting/start-failures";
import { phaseKey } from "../settings/walkthrough-replay";
import { problemLine } from "../shell/window-services";
import type { ProgressStore } from "./tour";

export const startAssistbarEvent = "onboarding:start-assistbar";
export const startRequestEvent = "request-start-capture";
export const startResultEvent = "capture-start-result";
export { micRequiredEvent };

export const startResultTimeoutMs = 30_000;
export const requestDelayMs = 500;
export const repeatStartMs = 800;
export const pausedNoticeMs = 8000;

export const pausedTitle = "Walkthrough paused";
export const micPausedText =
  "Brisvale needs your microphone to start a meeting. Allow it, then replay the walkthrough from Settings.";
export const startFailedText =
  "The meeting could not start. Fix the problem shown, then replay the walkthrough from Settings.";

// Reasons the microphone dialog has already explained to the user.
const explainedReasons = new Set(["mic_blocked", "mic_failed"]);

export interface HubFinishDeps {
  store: ProgressStore;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  emit(event: string, payload?: unknown): void;
  // Calls `handler` with each payload of the application event; returns the unsubscribe.
  listen(event: string, handler: (payload: unknown) => void): () => void;
  wait(ms: number): Promise<void>;
  toast(title: string, description: string, options: { id: string; duration: number }): void;
  log(line: string, detail?: unknown): void;
  // Shows the microphone dialog for the walkthrough; true when the user then allowed it.
  micDialog(check: unknown): Promise<boolean>;
}

interface StartResult {
  started: boolean;
  reason: string;
}

function readResult(payload: unknown): StartResult {
  const p = (payload ?? {}) as { started?: unknown; reason?: unknown };
  return { started: p.started === true, reason: typeof p.reason === "string" ? p.reason : "unknown" };
}

async function micBlocked(d: HubFinishDeps): Promise<{ blocked: boolean; check: unknown }> {
  let check: unknown;
  try {
    check = await d.invoke("check_microphone_access");
  } catch (error) {
    // A check that cannot run does not keep the meeting from starting.
    d.log("[onboarding] microphone check failed; continuing", error);
    return { blocked: false, check: undefined };
  }
  const status = (check as { status?: unknown } | null)?.status;
  return { blocked: typeof status === "string" && blockingMicStatuses.has(status), check };
}

// Waits for the first start result, or gives up after 30 s.
function startResult(d: HubFinishDeps): { result: Promise<StartResult>; stop: () => void } {
  let stop = () => {};
  const heard = new Promise<StartResult>((resolve) => {
    stop = d.listen(startResultEvent, (payload) => resolve(readResult(payload)));
  });
  const timedOut = d.wait(startResultTimeoutMs).then((): StartResult => ({ started: false, reason: "timeout" }));
  return { result: Promise.race([heard, timedOut]), stop: () => stop() };
}

// Runs after the hub tour stopped. Resolves true when the assist bar tour was started.
export async function finishHubPhase(d: HubFinishDeps): Promise<boolean> {
  const mic = await micBlocked(d);
  if (mic.blocked) {
    const status = (mic.check as { status?: unknown }).status;
    d.invoke("dev_log", { line: problemLine("mic_access", String(status), {}) }).catch(() => {});
    const allowed = await d.micDialog(mic.check).catch(() => false);
    if (!allowed) {
      d.toast(pausedTitle, micPausedText, { id: "onboarding-mic-paused", duration: pausedNoticeMs });
      return false;
    }
  }

  d.store.set(phaseKey, "assistbar");
  await d.invoke("show_main_window", { alwaysOnTop: true }).catch(() => {});

  const waiting = startResult(d);
  await d.wait(requestDelayMs);
  d.emit(startRequestEvent, { trigger: "walkthrough" });
  const result = await waiting.result;
  waiting.stop();

  if (!result.started) {
    d.log(`[onboarding] meeting did not start: ${result.reason}`);
    d.store.set(phaseKey, "hub");
    if (!explainedReasons.has(result.reason)) {
      d.toast(pausedTitle, startFailedText, { id: "onboarding-start-failed", duration: pausedNoticeMs });
    }
    return false;
  }
  d.emit(startAssistbarEvent);
  await d.wait(repeatStartMs);
  d.emit(startAssistbarEvent);
  return true;
}
