// When the summary window offers to restart into a ready update. The prompt shows for the
// ready version unless a meeting is running, the user put that version off ("Later", for
// 4 h) or already pressed "Restart" for it. A later "ready" that carries a message (the
// back end refused the install during a meeting) may show it again, and so may one that
// follows an install that left "ready" (RestartPrompt forgets the press then).
import type { UpdateState } from "./state";

export const restartToastId = "app-update-restart";
export const snoozeMs = 14_400_000;
// The prompt looks again this long after a snooze ends.
export const snoozeWakeMs = snoozeMs + 1000;
export const countdownMs = 30_000;
export const busyPollMs = 2000;
export const updatedCardMs = 6000;

export type Snoozes = ReadonlyMap<string, number>;

export interface PromptInputs {
  selfUpdate: boolean | null;
  state: UpdateState;
  meetingRunning: boolean;
  // Version -> the time its snooze ends.
  snoozes: Snoozes;
  // The state in which "Restart" was last pressed, or null.
  restartedIn: UpdateState | null;
  now: number;
}

// The version to offer a restart into, or null when no prompt should show.
export function promptVersion(inputs: PromptInputs): string | null {
  const { state } = inputs;
  if (inputs.selfUpdate !== true || state.phase !== "ready" || inputs.meetingRunning) return null;
  const until = inputs.snoozes.get(state.version);
  if (until !== undefined && inputs.now < until) return null;
  if (restartStands(inputs.restartedIn, state)) return null;
  return state.version;
}

// A "Restart" pressed for the ready version keeps the prompt away, until a new "ready"
// with a message says the install did not happen.
function restartStands(restartedIn: UpdateState | null, state: UpdateState & { phase: "ready" }): boolean {
  if (restartedIn?.phase !== "ready" || restartedIn.version !== state.version) return false;
  return state.message === undefined || state === restartedIn;
}

// The snoozes after "Later" for `version` at `now`.
export function snooze(snoozes: Snoozes, version: string, now: number): Snoozes {
  const next = new Map(snoozes);
  next.set(version, now + snoozeMs);
  return next;
}

// The version a previous run was installing, taken out of storage; the "Updated to" card
// shows only when it is the version running now.
export function installedVersion(taken: string | null, runningVersion: string): string | null {
  return taken !== null && taken !== "" && taken === runningVersion ? taken : null;
}

export const updatedTitle = (version: string): string => `Updated to Brisvale ${version}`;
