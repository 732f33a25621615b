// What the meeting assistant's runtimes need from the window: the bridge, ids, a clock and
// timers, the application log and the diagnostics report, the signed-in user, the output
// language and the live meeting's waiting speaker revisions. Tests pass fakes.
export interface MeetingPiDeps {
  invoke: <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
  listen: (event: string, handler: (payload: unknown) => void) => Promise<() => void>;
  randomUUID: () => string;
  now: () => number;
  setTimer: (cb: () => void, ms: number) => unknown;
  clearTimer: (h: unknown) => void;
  log: (line: string) => void;
  report: (flow: string, code: string, fields: Record<string, string | number | boolean>) => void;
  // The signed-in user's database id, null when signed out.
  currentUserId: () => string | null;
  // Local storage "output_language", default "en".
  outputLanguage: () => string;
  // A waiting speaker revision of the live meeting for a transcript line.
  speakerRevisionFor: (lineId: string) => unknown;
}

// A failure worth a line in the application log and a warning in the console.
export function logFailure(deps: MeetingPiDeps, line: string, error: unknown): void {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  deps.log(`${line}: ${text}`);
  console.warn(line, error);
}
