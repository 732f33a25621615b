// Keeps the worker's view of the mode's sources fresh. A reload is asked for with a delay
// (2,000 ms unless given) and at most one waits at a time; asking with no delay runs it at
// once. A reload prepares the mode's context workspace (nothing to prepare for no mode or
// the General mode) and flushes the journal; a reload overtaken by a newer one drops its
// result. A failure is kept as the source error, which fails answers until a reload
// succeeds.
import type { MeetingPiDeps } from "./deps";
import { logFailure } from "./deps";
import { hasSources } from "./mode";
import { errorText } from "./texts";

export const reloadDelayMs = 2000;

export interface SourcesHost {
  deps: MeetingPiDeps;
  modeId(): string;
  valid(): boolean;
  flush(): Promise<void>;
  // The prepared sources have a new revision.
  revised(revision: string): void;
  revision(): string | null;
}

export class SourceRefresher {
  readonly #host: SourcesHost;
  #pending: { timer: unknown; done: () => void } | undefined;
  #generation = 0;
  // The newest reload, its delay included; it never fails.
  task: Promise<void> = Promise.resolve();
  error: string | undefined;

  constructor(host: SourcesHost) {
    this.#host = host;
  }

  refresh(delayMs: number = reloadDelayMs): void {
    const pending = this.#pending;
    if (pending !== undefined) {
      if (delayMs > 0) return;
      this.#host.deps.clearTimer(pending.timer);
      this.#pending = undefined;
      void this.#reload().then(pending.done);
      return;
    }
    let done!: () => void;
    this.task = new Promise<void>((resolve) => (done = resolve));
    if (delayMs <= 0) {
      void this.#reload().then(done);
      return;
    }
    const timer = this.#host.deps.setTimer(() => {
      this.#pending = undefined;
      void this.#reload().then(done);
    }, delayMs);
    this.#pending = { timer, done };
  }

  // Drops a waiting reload (the runtime is going away).
  cancel(): void {
    const pending = this.#pending;
    if (pending === undefined) return;
    this.#host.deps.clearTimer(pending.timer);
    this.#pending = undefined;
    pending.done();
  }

  async #reload(): Promise<void> {
    const generation = ++this.#generation;
    const host = this.#host;
    const current = () => generation === this.#generation && host.valid();
    try {
      const modeId = host.modeId();
      if (hasSources(modeId)) {
        const reply = await host.deps.invoke<unknown>("prepare_mode_context_workspace", { modeId });
        if (!current()) return;
        const revision = (reply as { revision?: unknown } | null)?.revision;
        if (typeof revision === "string" && revision !== host.revision()) host.revised(revision);
      }
      await host.flush();
      if (generation === this.#generation) this.error = undefined;
    } catch (error) {
      if (generation !== this.#generation) return;
      this.error = errorText(error);
      logFailure(host.deps, "[MeetingPi] source refresh failed", error);
    }
  }
}
