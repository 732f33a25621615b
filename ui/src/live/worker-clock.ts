// A queue clock whose timers run in a dedicated worker ("brisvale-ticker"). The 32 ms
// pacing and silence clocks of the speech-to-text lanes must keep time while the assist
// bar is hidden; WebKitGTK throttles a hidden page's own timers, which delays frames in
// bursts and cuts turns short, while a worker's timers are not throttled. The page runs
// each callback when the worker's tick arrives. Without workers (or when one cannot be
// made) the page's own clock is used.
import { systemClock, type QueueClock } from "./send-queue";

export const tickerWorkerName = "brisvale-ticker";

// The part of a Worker this clock uses, so tests can hand in a fake.
export interface TickerLike {
  postMessage(message: unknown): void;
  onmessage: ((event: MessageEvent) => void) | null;
}

export function createTickerWorker(): TickerLike {
  return new Worker(new URL("./ticker.worker.ts", import.meta.url), { type: "module", name: tickerWorkerName });
}

export function workerClock(
  makeWorker: () => TickerLike = createTickerWorker,
  fallback: QueueClock = systemClock,
): QueueClock {
  let worker: TickerLike;
  try {
    worker = makeWorker();
  } catch (error) {
    console.warn("[Clock] ticker worker unavailable, using page timers:", error);
    return fallback;
  }
  const callbacks = new Map<number, { fn: () => void; repeat: boolean }>();
  let lastId = 0;
  worker.onmessage = (event: MessageEvent) => {
    const id = (event.data as { id?: unknown } | null)?.id;
    if (typeof id !== "number") return;
    const entry = callbacks.get(id);
    if (entry === undefined) return;
    if (!entry.repeat) callbacks.delete(id);
    entry.fn();
  };
  const start = (fn: () => void, ms: number, repeat: boolean): number => {
    const id = ++lastId;
    callbacks.set(id, { fn, repeat });
    worker.postMessage({ op: "start", id, ms, repeat });
    return id;
  };
  const stop = (handle: unknown) => {
    if (typeof handle !== "number" || !callbacks.delete(handle)) return;
    worker.postMessage({ op: "stop", id: handle });
  };
  return {
    now: () => Date.now(),
    setInterval: (fn, ms) => start(fn, ms, true),
    clearInterval: stop,
    setTimeout: (fn, ms) => start(fn, ms, false),
    clearTimeout: stop,
  };
}
