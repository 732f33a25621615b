// How long the update code waits after consecutive failures: doubling from 30 s, capped.

const firstRetryMs = 30_000;
// A failed policy check is retried at most 5 minutes later.
export const policyRetryCapMs = 300_000;
// A failed background download is retried at most 30 minutes later.
export const downloadRetryCapMs = 1_800_000;

// The wait after the `failures`-th failure in a row (1 for the first).
export const retryDelayMs = (failures: number, capMs: number): number =>
  Math.min(capMs, firstRetryMs * 2 ** Math.max(0, failures - 1));
