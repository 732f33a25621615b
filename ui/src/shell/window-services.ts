// The window services that framework-free modules take injected: commands and events of
// the back end, ids, the clock and timers. Built once from the shell; tests pass fakes.
import type { Shell } from "./shell";

export interface WindowServices {
  invoke: <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  listen: (event: string, handler: (payload: unknown) => void) => Promise<() => void>;
  randomUUID: () => string;
  now: () => number;
  setTimer: (cb: () => void, ms: number) => unknown;
  clearTimer: (h: unknown) => void;
}

// A diagnostics line: a problem in `flow`, named `code`, with its details.
export type ProblemReport = (flow: string, code: string, fields: Record<string, string | number | boolean>) => void;

export function windowServices(shell: Shell): WindowServices {
  return {
    invoke: (cmd, args) => shell.invoke(cmd, args),
    listen: (event, handler) => shell.bridge.listen(event, (received) => handler(received.payload)),
    randomUUID: () => crypto.randomUUID(),
    now: () => Date.now(),
    setTimer: (cb, ms) => setTimeout(cb, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
}

// The development log line of a problem report.
export const problemLine = (flow: string, code: string, fields: Record<string, string | number | boolean>): string =>
  `[Problem] flow=${flow} code=${code} ${JSON.stringify(fields)}`;
