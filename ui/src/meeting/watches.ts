// The two watches of a running meeting. The back-end watch asks for the back end's health
// after a 10 s grace and then every 15 s (±20 %); two failures in a row end the meeting,
// once. The idle watch warns after 10 minutes without activity (final lines, audible
// audio, answers) and ends the meeting after 20.
import type { QueueClock } from "../live/send-queue";

export const healthGraceMs = 10_000;
export const healthEveryMs = 15_000;
export const idleCheckEveryMs = 5000;
export const idleWarnMs = 10 * 60_000;
export const idleStopMs = 20 * 60_000;
export const idleWarnDelayMs = 120;

export interface BackendWatchDeps {
  clock: QueueClock;
  random: () => number;
  check(): Promise<unknown>;
  // Two failures in a row: called once per meeting.
  down(): void;
}

export class BackendWatch {
  readonly #d: BackendWatchDeps;
  #timer: unknown;
  #failures = 0;
  #fired = false;
  #generation = 0;

  constructor(deps: BackendWatchDeps) {
    this.#d = deps;
  }

  start(): void {
    this.stop();
    this.#failures = 0;
    this.#fired = false;
    this.#arm(healthGraceMs);
  }

  stop(): void {
    this.#generation++;
    if (this.#timer !== undefined) this.#d.clock.clearTimeout(this.#timer);
    this.#timer = undefined;
  }

  #arm(ms: number): void {
    const generation = this.#generation;
    this.#timer = this.#d.clock.setTimeout(() => {
      this.#timer = undefined;
      void this.#check(generation);
    }, ms);
  }

  async #check(generation: number): Promise<void> {
    let ok = true;
    try {
      await this.#d.check();
    } catch {
      ok = false;
    }
    if (generation !== this.#generation) return;
    this.#failures = ok ? 0 : this.#failures + 1;
    if (this.#failures >= 2 && !this.#fired) {
      this.#fired = true;
      this.#d.down();
      return;
    }
    this.#arm(Math.round(healthEveryMs * (0.8 + 0.4 * this.#d.random())));
  }
}

export interface IdleWatchDeps {
  clock: QueueClock;
  warn(): void;
  end(): void;
}

export class IdleWatch {
  readonly #d: IdleWatchDeps;
  #timer: unknown;
  #lastActivity = 0;
  #warned = false;
  #ended = false;

  constructor(deps: IdleWatchDeps) {
    this.#d = deps;
  }

  get running(): boolean {
    return this.#timer !== undefined;
  }

  start(): void {
    this.stop();
    this.reset();
    this.#timer = this.#d.clock.setInterval(() => this.#tick(), idleCheckEveryMs);
  }

  stop(): void {
    if (this.#timer !== undefined) this.#d.clock.clearInterval(this.#timer);
    this.#timer = undefined;
  }

  activity(): void {
    this.#lastActivity = this.#d.clock.now();
  }

  // The user chose to continue: a fresh watch.
  reset(): void {
    this.#lastActivity = this.#d.clock.now();
    this.#warned = false;
    this.#ended = false;
  }

  #tick(): void {
    const idle = this.#d.clock.now() - this.#lastActivity;
    if (idle < idleWarnMs) {
      this.#warned = false;
      return;
    }
    if (!this.#warned) {
      this.#warned = true;
      this.#d.warn();
    }
    if (idle >= idleStopMs && !this.#ended) {
      this.#ended = true;
      this.#d.end();
    }
  }
}
