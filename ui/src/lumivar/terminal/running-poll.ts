// Which tabs run an agent program right now: `lumivar_term_running` read at once and then
// every 3,000 ms while the terminal section is shown. The next read is timed from the end
// of the one before, so slow answers never pile up; a failed read keeps what was known
// and is logged, since it comes back every few seconds by itself.
import { readRunning, type ConnectorKind } from "./types";

export const runningPollMs = 3000;

export interface RunningPollDeps {
  invoke: (cmd: string) => Promise<unknown>;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  onRunning: (running: Record<string, ConnectorKind | null>) => void;
  log: (line: string, detail?: unknown) => void;
}

export class RunningPoll {
  readonly #d: RunningPollDeps;
  #timer: unknown = undefined;
  // Raised by every start and stop: a read begun under an older one is dropped.
  #run = 0;
  #active = false;

  constructor(deps: RunningPollDeps) {
    this.#d = deps;
  }

  get active(): boolean {
    return this.#active;
  }

  start(): void {
    if (this.#active) return;
    this.#active = true;
    const run = ++this.#run;
    void this.#read(run);
  }

  stop(): void {
    if (!this.#active) return;
    this.#active = false;
    this.#run++;
    this.#d.clearTimer(this.#timer);
    this.#timer = undefined;
  }

  async #read(run: number): Promise<void> {
    try {
      const answer = await this.#d.invoke("lumivar_term_running");
      if (run === this.#run) this.#d.onRunning(readRunning(answer));
    } catch (error) {
      if (run === this.#run) this.#d.log("[Lumivar] reading the running agents failed", error);
    }
    if (run !== this.#run) return;
    this.#timer = this.#d.setTimer(() => void this.#read(run), runningPollMs);
  }
}
