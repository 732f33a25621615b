// Start-up timing: marks, timed steps and the one "ready" declaration of a page, written
// to the application log through `dev_log` with the prefix "[StartupTiming] ". Failures of
// the log call are ignored; timing must never break start-up.

export interface StartupTiming {
  mark(name: string): void;
  timedStep<T>(name: string, work: () => Promise<T> | T): Promise<T>;
  // Declares the page ready, once; later calls do nothing.
  declareReady(): void;
  isReady(): boolean;
  // Calls `listener` when the page becomes ready (at once when it already is).
  onReady(listener: () => void): () => void;
}

export interface StartupTimingDeps {
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  // Milliseconds since the page started (performance.now()).
  now: () => number;
}

export function createStartupTiming({ invoke, now }: StartupTimingDeps): StartupTiming {
  let ready = false;
  const listeners = new Set<() => void>();
  const write = (line: string) => {
    invoke("dev_log", { line: `[StartupTiming] ${line}` }).catch(() => {});
  };
  return {
    mark(name) {
      write(`mark=${name} at=${Math.round(now())}`);
    },
    async timedStep(name, work) {
      const start = now();
      try {
        return await work();
      } finally {
        const end = now();
        write(`step=${name} ms=${(end - start).toFixed(1)} at=${Math.round(end)}`);
      }
    },
    declareReady() {
      if (ready) return;
      ready = true;
      write(`step=ready total_ms_since_page_start=${Math.round(now())}`);
      for (const listener of [...listeners]) {
        try {
          listener();
        } catch (error) {
          console.error("[StartupTiming] ready listener failed:", error);
        }
      }
      listeners.clear();
    },
    isReady: () => ready,
    onReady(listener) {
      if (ready) {
        listener();
        return () => {};
      }
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
