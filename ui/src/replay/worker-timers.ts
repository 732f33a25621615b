// Timers kept by a small worker made from an object URL: a window in the background has its
// own timers slowed down, a worker's keep their pace. Without workers (tests, old engines)
// the window's timers stand in.
export interface WorkerTimers {
  // Each answers the function that cancels it.
  timeout(callback: () => void, ms: number): () => void;
  interval(callback: () => void, ms: number): () => void;
}

const source =
  "const t=new Map();onmessage=(e)=>{const m=e.data;if(m.cancel){clearTimeout(t.get(m.id));" +
  "clearInterval(t.get(m.id));t.delete(m.id);return;}" +
  "t.set(m.id,(m.repeat?setInterval:setTimeout)(()=>postMessage(m.id),m.ms));};";

export function workerTimers(): WorkerTimers {
  let worker: Worker | undefined;
  try {
    worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
  } catch {
    worker = undefined;
  }
  if (worker === undefined) {
    return {
      timeout: (callback, ms) => {
        const id = window.setTimeout(callback, ms);
        return () => window.clearTimeout(id);
      },
      interval: (callback, ms) => {
        const id = window.setInterval(callback, ms);
        return () => window.clearInterval(id);
      },
    };
  }
  const own = worker;
  const callbacks = new Map<number, { callback: () => void; repeat: boolean }>();
  let next = 0;
  own.onmessage = (e: MessageEvent<number>) => {
    const entry = callbacks.get(e.data);
    if (entry === undefined) return;
    if (!entry.repeat) callbacks.delete(e.data);
    entry.callback();
  };
  const start = (callback: () => void, ms: number, repeat: boolean) => {
    const id = ++next;
    callbacks.set(id, { callback, repeat });
    own.postMessage({ id, ms, repeat });
    return () => {
      callbacks.delete(id);
      own.postMessage({ id, cancel: true });
    };
  };
  return {
    timeout: (callback, ms) => start(callback, ms, false),
    interval: (callback, ms) => start(callback, ms, true),
  };
}
