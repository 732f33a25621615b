// The ticker worker: runs the timers of the page's worker clock (worker-clock.ts). A
// worker's timers keep time while the page is hidden, when the page's own are throttled.
// Messages in: {op: "start", id, ms, repeat} and {op: "stop", id}; out: {id} per firing.
const timers = new Map<number, ReturnType<typeof setTimeout>>();
const scope = self as unknown as {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown): void;
};

scope.onmessage = (event: MessageEvent) => {
  const m = event.data as { op?: unknown; id?: unknown; ms?: unknown; repeat?: unknown };
  if (typeof m.id !== "number") return;
  const id = m.id;
  if (m.op === "stop") {
    const timer = timers.get(id);
    if (timer !== undefined) {
      clearTimeout(timer);
      clearInterval(timer);
      timers.delete(id);
    }
    return;
  }
  if (m.op !== "start" || typeof m.ms !== "number") return;
  const fire = () => scope.postMessage({ id });
  if (m.repeat === true) timers.set(id, setInterval(fire, m.ms));
  else
    timers.set(
      id,
      setTimeout(() => {
        timers.delete(id);
        fire();
      }, m.ms),
    );
};
