import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { waitForSpeechToSettle, type SettleState } from "./settle-wait";

// The state the wait reads, changed by the test as fake time passes.
function run(initial: SettleState, changes: { at: number; state: Partial<SettleState> }[] = [], cancelAt?: number) {
  const start = Date.now();
  let state = initial;
  for (const change of changes) setTimeout(() => (state = { ...state, ...change.state }), change.at);
  return waitForSpeechToSettle({
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    read: () => state,
    cancelled: () => cancelAt !== undefined && Date.now() - start >= cancelAt,
  });
}

const quiet: SettleState = { finals: 3, partial: "", lastPartialAt: null, readiness: "unknown" };

describe("waiting for speech to settle", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(10_000);
  });
  afterEach(() => vi.useRealTimers());

  async function outcome(promise: ReturnType<typeof run>) {
    await vi.advanceTimersByTimeAsync(500);
    return promise;
  }

  it("ends at once when the readiness confirms silence", async () => {
    expect(await outcome(run({ ...quiet, readiness: "confirmed_silent" }))).toEqual({
      outcome: "confirmed_silent",
      waitedMs: 0,
    });
  });

  it("counts silence after the longest wait when nothing is known", async () => {
    expect(await outcome(run(quiet))).toEqual({ outcome: "confirmed_silent", waitedMs: 120 });
  });

  it("ends when a new final line arrives", async () => {
    const speaking = { ...quiet, partial: "[Mic] so the", lastPartialAt: 9_990 };
    expect(await outcome(run(speaking, [{ at: 30, state: { finals: 4, partial: "" } }]))).toEqual({
      outcome: "new_final",
      waitedMs: 40,
    });
  });

  it("sends at once on a partial unchanged for 180 ms", async () => {
    const speaking = { ...quiet, partial: "[R1] anyway", lastPartialAt: 9_800 };
    expect(await outcome(run(speaking))).toEqual({ outcome: "stable_partial", waitedMs: 0 });
  });

  it("waits for a partial to reach 180 ms unchanged", async () => {
    const speaking = { ...quiet, partial: "[R1] anyway", lastPartialAt: 9_900 };
    expect(await outcome(run(speaking))).toEqual({ outcome: "stable_partial", waitedMs: 80 });
  });

  it("gives up on a partial that keeps changing", async () => {
    const speaking = { ...quiet, partial: "a", lastPartialAt: 10_000 };
    const changes = [30, 70, 110].map((at, i) => ({ at, state: { partial: `a${i}`, lastPartialAt: 10_000 + at } }));
    expect(await outcome(run(speaking, changes))).toEqual({ outcome: "max_wait", waitedMs: 120 });
  });

  it("waits the longest time while the readiness reports speech without a partial", async () => {
    expect(await outcome(run({ ...quiet, readiness: "speech_active" }))).toEqual({
      outcome: "max_wait",
      waitedMs: 120,
    });
  });

  it("stops when the request is superseded", async () => {
    expect(await outcome(run(quiet, [], 50))).toEqual({ outcome: "cancelled", waitedMs: 80 });
  });
});
