// "Replay Walkthrough": the page goes to the meeting hub, and a moment later the tour is
// started again from its first phase: its progress keys are reset and the tour, which
// listens for the replay page event, begins anew.
export const replayDelayMs = 420;
export const replayEvent = "onboarding:replay";
export const completedKey = "onboarding_completed";
export const phaseKey = "onboarding_phase";

export interface ReplayTarget {
  remove(key: string): void;
  set(key: string, value: string): void;
  dispatch(event: string): void;
}

export function replayWalkthrough(target: ReplayTarget): void {
  target.remove(completedKey);
  target.set(phaseKey, "hub");
  target.dispatch(replayEvent);
}
