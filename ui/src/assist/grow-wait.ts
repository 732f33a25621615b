// A panel shown while its window is still short waits for the window to grow: until the
// window's inner height reaches (collapsed height + 100) x scale it checks every 50 ms,
// asks for the grow again at 400, 1200 and 2500 ms, logs once after 1500 ms that the grow
// was lost, and stops waiting after 3 failed reads of the window.
import type { PhysicalSize } from "../bridge";

export const growCheckMs = 50;
export const regrowAtMs = [400, 1200, 2500] as const;
export const growLostAfterMs = 1500;
export const maxFailedReads = 3;
export const grownMarginPx = 100;

export interface GrowWaitDeps {
  innerSize(): Promise<PhysicalSize>;
  scaleFactor(): Promise<number>;
  collapsed: number;
  regrow(): void;
  // The panel may show now.
  ready(): void;
  now(): number;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  log: (line: string, detail?: unknown) => void;
}

// Starts waiting; returns the cancel (the panel went away first).
export function waitForGrow(d: GrowWaitDeps): () => void {
  const started = d.now();
  const timers = new Set<unknown>();
  let done = false;
  let failed = 0;
  let lostLogged = false;
  const later = (callback: () => void, ms: number) => {
    const timer = d.setTimer(() => {
      timers.delete(timer);
      callback();
    }, ms);
    timers.add(timer);
  };
  const stop = () => {
    done = true;
    for (const timer of timers) d.clearTimer(timer);
    timers.clear();
  };
  const finish = () => {
    if (done) return;
    stop();
    d.ready();
  };
  const check = async () => {
    if (done) return;
    try {
      const [size, scale] = await Promise.all([d.innerSize(), d.scaleFactor()]);
      if (done) return;
      if (size.height >= (d.collapsed + grownMarginPx) * scale) {
        finish();
        return;
      }
    } catch (e) {
      if (done) return;
      if (++failed >= maxFailedReads) {
        d.log("[assist-bar] the window's height cannot be read; the panel shows anyway", e);
        finish();
        return;
      }
    }
    if (!lostLogged && d.now() - started >= growLostAfterMs) {
      lostLogged = true;
      d.log("[assist-bar] the window's grow was lost; asking again");
    }
    later(() => void check(), growCheckMs);
  };
  for (const ms of regrowAtMs) later(() => !done && d.regrow(), ms);
  void check();
  return stop;
}
