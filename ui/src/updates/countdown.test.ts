import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startCountdown } from "./countdown";

const deps = {
  now: () => Date.now(),
  setTimer: (callback: () => void, ms: number) => setTimeout(callback, ms),
  clearTimer: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

describe("startCountdown", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("ends once after its duration", () => {
    const onEnd = vi.fn();
    const countdown = startCountdown(deps, 30_000, onEnd);
    vi.advanceTimersByTime(29_999);
    expect(onEnd).not.toHaveBeenCalled();
    expect(countdown.remaining()).toBe(1);
    vi.advanceTimersByTime(1);
    expect(onEnd).toHaveBeenCalledTimes(1);
    countdown.resume();
    vi.advanceTimersByTime(60_000);
    expect(onEnd).toHaveBeenCalledTimes(1);
  });

  it("holds while paused and goes on with what was left", () => {
    const onEnd = vi.fn();
    const countdown = startCountdown(deps, 30_000, onEnd);
    vi.advanceTimersByTime(10_000);
    countdown.pause();
    countdown.pause();
    vi.advanceTimersByTime(120_000);
    expect(onEnd).not.toHaveBeenCalled();
    expect(countdown.remaining()).toBe(20_000);
    countdown.resume();
    countdown.resume();
    vi.advanceTimersByTime(19_999);
    expect(onEnd).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onEnd).toHaveBeenCalledTimes(1);
  });

  it("never ends once stopped, even when resumed", () => {
    const onEnd = vi.fn();
    const countdown = startCountdown(deps, 30_000, onEnd);
    countdown.stop();
    countdown.resume();
    vi.advanceTimersByTime(60_000);
    expect(onEnd).not.toHaveBeenCalled();
  });
});
