// While an update waits to be installed, the summary window asks the back end every 2 s
// whether a meeting is in progress, so the restart prompt never interrupts one.
import { busyPollMs } from "./restart-prompt";

export interface BusyPollDeps {
  invoke: <T = unknown>(cmd: string) => Promise<T>;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

// Asks at once and then every 2 s until stopped; `onAnswer` gets true only for a true
// answer. A failure counts as "no meeting" and is logged once per run of failures.
export function startBusyPoll(deps: BusyPollDeps, onAnswer: (busy: boolean) => void): () => void {
  let stopped = false;
  let timer: unknown;
  let failing = false;

  const ask = () => {
    deps.invoke<unknown>("update_meeting_busy").then(
      (answer) => {
        failing = false;
        if (!stopped) onAnswer(answer === true);
      },
      (error: unknown) => {
        if (!failing) console.warn("[Updater] update_meeting_busy failed:", error);
        failing = true;
        if (!stopped) onAnswer(false);
      },
    );
  };
  const tick = () => {
    if (stopped) return;
    ask();
    timer = deps.setTimer(tick, busyPollMs);
  };

  tick();
  return () => {
    stopped = true;
    deps.clearTimer(timer);
  };
}
