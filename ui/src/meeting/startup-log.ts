// The transcription start-up log of one meeting start: each milestone goes to the back
// end's log with the time since the start was requested; the first speech-to-text job of
// a start is logged once. Failed log calls are ignored.
import type { QueueClock } from "../live/send-queue";

export interface StartupLogDeps {
  clock: QueueClock;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

export class StartupLog {
  readonly #d: StartupLogDeps;
  #startedAt = 0;
  #firstJobLogged = true;
  last = "capture_requested";

  constructor(deps: StartupLogDeps) {
    this.#d = deps;
  }

  begin(): void {
    this.#startedAt = this.#d.clock.now();
    this.#firstJobLogged = false;
    this.milestone("capture_requested");
  }

  milestone(stage: string, source: string | null = null, audioAgeMs: number | null = null): void {
    if (stage === "first_stt_job_dispatched") {
      if (this.#firstJobLogged) return;
      this.#firstJobLogged = true;
    } else this.last = stage;
    const elapsedMs = Math.max(0, Math.round(this.#d.clock.now() - this.#startedAt));
    const age = audioAgeMs === null ? null : Math.max(0, Math.round(audioAgeMs));
    this.#d.invoke("log_transcription_startup_event", { stage, elapsedMs, source, audioAgeMs: age }).catch(() => {});
  }
}
