// Resumes capture by itself after a failure pause: at most three attempts, 3 s, 10 s and
// 30 s after the failure that asked for them; a resume that held for more than a minute
// starts the count again. One timer at a time.
import type { QueueClock } from "./send-queue";

export const autoResumeDelaysMs = [3000, 10_000, 30_000];
const countResetAfterMs = 60_000;

export interface AutoResumeDeps {
  clock: QueueClock;
  // Attempts are allowed only while capturing and failure-paused.
  canAttempt(): boolean;
  resume(): Promise<void>;
  report(fields: { reason: string; elapsedMs: number; attempt: number }): void;
}

export class AutoResumeScheduler {
  readonly #deps: AutoResumeDeps;
  #attempts = 0;
  #lastSuccess: number | undefined;
  #timer: unknown;

  constructor(deps: AutoResumeDeps) {
    this.#deps = deps;
  }

  // Schedules the next attempt; answers whether one was scheduled.
  schedule(): boolean {
    if (!this.#deps.canAttempt() || this.#timer !== undefined) return false;
    const now = this.#deps.clock.now();
    if (this.#lastSuccess !== undefined && now - this.#lastSuccess > countResetAfterMs) {
      this.#attempts = 0;
      this.#lastSuccess = undefined;
    }
    const delay = autoResumeDelaysMs[this.#attempts];
    if (delay === undefined) return false;
    const attempt = ++this.#attempts;
    this.#deps.report({ reason: "auto_retry", elapsedMs: delay, attempt });
    this.#timer = this.#deps.clock.setTimeout(() => {
      this.#timer = undefined;
      if (!this.#deps.canAttempt()) return;
      this.#deps.resume().catch(() => this.schedule());
    }, delay);
    return true;
  }

  noteResumed(): void {
    this.#lastSuccess = this.#deps.clock.now();
  }

  cancel(): void {
    if (this.#timer !== undefined) this.#deps.clock.clearTimeout(this.#timer);
    this.#timer = undefined;
  }
}
