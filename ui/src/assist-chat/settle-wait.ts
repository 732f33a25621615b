// The short wait before a question in a meeting is sent, so that the words just spoken reach
// the transcript: it ends as soon as a new final line arrives, when the current partial line
// has stopped changing, when the speech-to-text readiness reports silence, or after a fixed
// limit.
import type { SpeechReadiness } from "./types";

export const settleMaxWaitMs = 120;
export const settlePollMs = 40;
export const stablePartialMs = 180;

export type SettleOutcome = "new_final" | "stable_partial" | "max_wait" | "confirmed_silent" | "cancelled";

export interface SettleState {
  // The number of final lines so far.
  finals: number;
  // The current partial text (all lanes), "" when none.
  partial: string;
  // When the newest recent partial arrived, null when none is recent.
  lastPartialAt: number | null;
  readiness: SpeechReadiness;
}

export interface SettleDeps {
  now(): number;
  sleep(ms: number): Promise<void>;
  read(): SettleState;
  // The request was superseded.
  cancelled(): boolean;
}

export async function waitForSpeechToSettle(d: SettleDeps): Promise<{ outcome: SettleOutcome; waitedMs: number }> {
  const start = d.now();
  const first = d.read();
  let partial = first.partial;
  let changedAt = first.lastPartialAt ?? start;
  for (;;) {
    const at = d.now();
    const done = (outcome: SettleOutcome) => ({ outcome, waitedMs: at - start });
    if (d.cancelled()) return done("cancelled");
    const state = d.read();
    if (state.finals > first.finals) return done("new_final");
    if (state.partial !== partial) {
      partial = state.partial;
      changedAt = at;
    }
    if (state.lastPartialAt !== null && state.lastPartialAt > changedAt) changedAt = state.lastPartialAt;
    const speaking = state.partial !== "" || state.lastPartialAt !== null || state.readiness === "speech_active";
    if (speaking) {
      if (state.partial !== "" && at - changedAt >= stablePartialMs) return done("stable_partial");
      if (at - start >= settleMaxWaitMs) return done("max_wait");
    } else if (state.readiness === "confirmed_silent" || at - start >= settleMaxWaitMs) {
      return done("confirmed_silent");
    }
    await d.sleep(settlePollMs);
  }
}
