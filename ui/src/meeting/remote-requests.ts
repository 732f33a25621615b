// Meeting starts and resumes asked for from outside the assist bar: "request-start-capture"
// from the back end's shortcut handling and other screens, start requests left pending in
// the back end, and "request-resume-session" from the summary window. One remote start
// runs at a time; it needs the assist bar on screen and waits up to 10 s for a previous
// meeting to finish stopping.
import type { QueueClock } from "../live/send-queue";

export const knownTriggers = new Set([
  "walkthrough",
  "launch",
  "banner",
  "hotkey",
  "mcp",
  "calendar",
  "request",
  "manual",
  "mic_dialog",
]);
export const pendingPollMs = 5000;
export const stopWaitStepMs = 100;
export const stopWaitMaxMs = 10_000;
export const guardReleaseMs = 1000;
export const notOnScreenError = "assist bar is not on screen";
export const stillStoppingError = "Previous capture is still stopping. Try Resume capture again.";

export interface RemoteMeeting {
  readonly capturing: boolean;
  readonly inTransition: boolean;
  noteTrigger(trigger: string): void;
  clearError(): void;
  startCapture(options: { autoStartRecording: boolean }): Promise<unknown>;
  resumeMeetingRecording(cardId: string): Promise<void>;
}

export interface RemoteRequestDeps {
  clock: QueueClock;
  label: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  emit(event: string, payload: unknown): void;
  emitTo(label: string, event: string, payload: unknown): void;
  isVisible(): Promise<boolean>;
  collapse(): void;
  log(line: string, detail?: unknown): void;
  meeting: RemoteMeeting;
}

type ResumeResult = { ok: true; requestId: unknown } | { ok: false; error: string; requestId: unknown };

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class RemoteRequests {
  readonly #d: RemoteRequestDeps;
  #guard = false;
  #timer: unknown;
  #tornDown = false;
  #resumeResults = new Map<string, ResumeResult | undefined>();

  constructor(deps: RemoteRequestDeps) {
    this.#d = deps;
  }

  // Polls pending requests once now and every 5 s; `focus` also polls.
  start(): void {
    this.#tornDown = false;
    void this.pollPending();
    this.#timer = this.#d.clock.setInterval(() => void this.pollPending(), pendingPollMs);
  }

  tearDown(): void {
    this.#tornDown = true;
    if (this.#timer !== undefined) this.#d.clock.clearInterval(this.#timer);
    this.#timer = undefined;
  }

  async pollPending(): Promise<void> {
    let pending: unknown;
    try {
      pending = await this.#d.invoke("take_pending_start_capture_request");
    } catch (error) {
      this.#d.log("[Remote] take_pending_start_capture_request failed", error);
      return;
    }
    if (pending !== true) return;
    if (this.#tornDown) {
      await this.#d.invoke("return_start_capture_request").catch(() => {});
      return;
    }
    await this.remoteStart();
  }

  async onStartRequest(payload: unknown): Promise<void> {
    const raw = (payload as { trigger?: unknown } | null)?.trigger;
    const trigger = typeof raw === "string" && knownTriggers.has(raw) ? raw : "request";
    this.#d.meeting.noteTrigger(trigger);
    this.#d.emit("request-start-capture-received", { windowLabel: this.#d.label });
    await this.#d.invoke("take_pending_start_capture_request").catch(() => {});
    await this.remoteStart();
  }

  async remoteStart(): Promise<void> {
    const d = this.#d;
    if (this.#guard) {
      d.log("[Remote] Ignoring duplicate remote start");
      return;
    }
    this.#guard = true;
    try {
      if (!(await d.isVisible())) throw new Error(notOnScreenError);
      for (let waited = 0; d.meeting.capturing || d.meeting.inTransition; waited += stopWaitStepMs) {
        if (waited >= stopWaitMaxMs) throw new Error(stillStoppingError);
        await new Promise<void>((resolve) => d.clock.setTimeout(resolve, stopWaitStepMs));
      }
      d.meeting.clearError();
      d.collapse();
      await d.meeting.startCapture({ autoStartRecording: true });
    } catch (error) {
      d.log("[Remote] remote start failed", errorText(error));
    } finally {
      d.clock.setTimeout(() => (this.#guard = false), guardReleaseMs);
    }
  }

  async onResumeSession(payload: unknown): Promise<void> {
    const d = this.#d;
    const p = (payload ?? {}) as { conversationId?: unknown; requestId?: unknown };
    const requestId = p.requestId;
    d.emitTo("summary", "resume-session-received", { requestId });
    const key = typeof requestId === "string" || typeof requestId === "number" ? String(requestId) : undefined;
    if (key !== undefined && this.#resumeResults.has(key)) {
      const stored = this.#resumeResults.get(key);
      if (stored !== undefined) d.emitTo("summary", "resume-session-result", stored);
      return;
    }
    if (key !== undefined) this.#resumeResults.set(key, undefined);
    let result: ResumeResult;
    if (typeof p.conversationId !== "string" || p.conversationId === "") {
      result = { ok: false, error: "Missing conversation id.", requestId };
    } else {
      d.meeting.clearError();
      d.collapse();
      try {
        await d.meeting.resumeMeetingRecording(p.conversationId);
        result = { ok: true, requestId };
      } catch (error) {
        result = { ok: false, error: errorText(error), requestId };
      }
    }
    if (key !== undefined) this.#resumeResults.set(key, result);
    d.emitTo("summary", "resume-session-result", result);
  }
}
