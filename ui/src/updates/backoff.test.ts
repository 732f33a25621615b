import { describe, expect, it } from "vitest";
import { downloadRetryCapMs, policyRetryCapMs, retryDelayMs } from "./backoff";

describe("retryDelayMs", () => {
  it.each([
    [1, 30_000],
    [2, 60_000],
    [3, 120_000],
    [4, 240_000],
    [5, 300_000],
    [9, 300_000],
  ])("a failed policy check number %i waits %i ms", (failures, ms) => {
    expect(retryDelayMs(failures, policyRetryCapMs)).toBe(ms);
  });

  it.each([
    [5, 480_000],
    [6, 960_000],
    [7, 1_800_000],
    [40, 1_800_000],
  ])("a failed download number %i waits %i ms", (failures, ms) => {
    expect(retryDelayMs(failures, downloadRetryCapMs)).toBe(ms);
  });
});
