import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { systemClock } from "../live/send-queue";
import { BackendWatch, IdleWatch } from "./watches";

describe("the back-end watch", () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => vi.useRealTimers());

  function watch(answers: boolean[]) {
    const checks: number[] = [];
    let downs = 0;
    const w = new BackendWatch({
      clock: systemClock,
      random: () => 0.5,
      check: () => {
        checks.push(Date.now());
        const ok = answers[checks.length - 1] ?? true;
        return ok ? Promise.resolve(null) : Promise.reject(new Error("Backend health check failed (status 503)"));
      },
      down: () => downs++,
    });
    return { w, checks, downs: () => downs };
  }

  it("checks after a 10 s grace, then every 15 s", async () => {
    const { w, checks } = watch([]);
    w.start();
    await vi.advanceTimersByTimeAsync(40_000);
    expect(checks).toEqual([10_000, 25_000, 40_000]);
  });

  it("spreads the interval by up to 20 %", async () => {
    const checks: number[] = [];
    const randoms = [0, 1];
    const w = new BackendWatch({
      clock: systemClock,
      random: () => randoms.shift() ?? 0.5,
      check: () => {
        checks.push(Date.now());
        return Promise.resolve();
      },
      down: () => {},
    });
    w.start();
    await vi.advanceTimersByTimeAsync(50_000);
    expect(checks.slice(0, 3)).toEqual([10_000, 22_000, 40_000]);
  });

  it.each([
    ["two failures in a row", [false, false], 1],
    ["failures with a success between", [false, true, false, true], 0],
    ["a long outage", [false, false, false, false], 1],
  ])("%s: %i stop(s)", async (_name, answers, downs) => {
    const r = watch(answers);
    r.w.start();
    await vi.advanceTimersByTimeAsync(100_000);
    expect(r.downs()).toBe(downs);
  });

  it("a stopped watch checks no more", async () => {
    const r = watch([false]);
    r.w.start();
    await vi.advanceTimersByTimeAsync(10_000);
    r.w.stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.checks).toHaveLength(1);
    expect(r.downs()).toBe(0);
  });
});

describe("the idle watch", () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => vi.useRealTimers());

  function idle() {
    const seen: string[] = [];
    const w = new IdleWatch({
      clock: systemClock,
      warn: () => seen.push(`warn@${Date.now() / 60_000}`),
      end: () => seen.push(`end@${Date.now() / 60_000}`),
    });
    return { w, seen };
  }

  it("warns once at 10 minutes and ends once at 20", async () => {
    const { w, seen } = idle();
    w.start();
    await vi.advanceTimersByTimeAsync(30 * 60_000);
    expect(seen).toEqual(["warn@10", "end@20"]);
  });

  it("activity moves both marks", async () => {
    const { w, seen } = idle();
    w.start();
    await vi.advanceTimersByTimeAsync(9 * 60_000);
    w.activity();
    await vi.advanceTimersByTimeAsync(9 * 60_000);
    expect(seen).toEqual([]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(seen).toEqual(["warn@19"]);
  });

  it("continuing after the warning gives a fresh watch", async () => {
    const { w, seen } = idle();
    w.start();
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    w.reset();
    await vi.advanceTimersByTimeAsync(15 * 60_000);
    expect(seen).toEqual(["warn@10", "warn@20"]);
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(seen).toEqual(["warn@10", "warn@20", "end@30"]);
  });
});
