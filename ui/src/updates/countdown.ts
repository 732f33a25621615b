// A countdown that can pause: the restart prompt acts by itself when it runs out, but not
// while the pointer rests on it.

export interface CountdownDeps {
  now: () => number;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

export interface Countdown {
  pause(): void;
  resume(): void;
  stop(): void;
  // Milliseconds left.
  remaining(): number;
}

// Starts counting `durationMs` at once; `onEnd` runs once when it reaches 0.
export function startCountdown(deps: CountdownDeps, durationMs: number, onEnd: () => void): Countdown {
  let left = durationMs;
  let since: number | null = null;
  let timer: unknown;
  let over = false;

  const resume = () => {
    if (over || since !== null) return;
    since = deps.now();
    timer = deps.setTimer(() => {
      over = true;
      since = null;
      left = 0;
      onEnd();
    }, left);
  };
  const halt = () => {
    if (since === null) return;
    left = Math.max(0, left - (deps.now() - since));
    since = null;
    deps.clearTimer(timer);
  };

  resume();
  return {
    pause: halt,
    resume,
    stop() {
      halt();
      over = true;
    },
    remaining: () => (since === null ? left : Math.max(0, left - (deps.now() - since))),
  };
}
