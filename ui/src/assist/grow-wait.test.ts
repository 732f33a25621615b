import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { waitForGrow } from "./grow-wait";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// A window `heights` tall in turn (physical pixels; the last one stays), or failing reads.
function world(heights: (number | Error)[], scale = 1) {
  const regrows: number[] = [];
  const log = vi.fn();
  const ready = vi.fn();
  const start = Date.now();
  let read = 0;
  const cancel = waitForGrow({
    innerSize: () => {
      const h = heights[Math.min(read++, heights.length - 1)]!;
      return h instanceof Error ? Promise.reject(h) : Promise.resolve({ width: 640 * scale, height: h });
    },
    scaleFactor: () => Promise.resolve(scale),
    collapsed: 90,
    regrow: () => regrows.push(Date.now() - start),
    ready,
    now: () => Date.now(),
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    log,
  });
  return { regrows, log, ready, cancel, reads: () => read };
}

describe("a panel waiting for its window to grow", () => {
  it("shows at once in a window already tall", async () => {
    const w = world([600]);
    await vi.advanceTimersByTimeAsync(0);
    expect(w.ready).toHaveBeenCalledTimes(1);
    expect(w.reads()).toBe(1);
  });

  it("checks every 50 ms until the window reaches the bar's height plus 100", async () => {
    const w = world([90, 90, 189, 190]);
    await vi.advanceTimersByTimeAsync(100);
    expect(w.ready).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(50);
    expect(w.ready).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(w.reads()).toBe(4);
    expect(w.regrows).toEqual([]);
  });

  it("counts the height in physical pixels", async () => {
    const w = world([190, 380], 2);
    await vi.advanceTimersByTimeAsync(50);
    expect(w.ready).toHaveBeenCalledTimes(1);
    expect(w.reads()).toBe(2);
  });

  it("asks for the grow again at 400, 1200 and 2500 ms and logs once that it was lost", async () => {
    const w = world([90]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(w.regrows).toEqual([400, 1200, 2500]);
    expect(w.log).toHaveBeenCalledTimes(1);
    expect(w.log.mock.calls[0]?.[0]).toContain("lost");
    expect(w.ready).not.toHaveBeenCalled();
  });

  it("stops waiting after 3 failed reads", async () => {
    const w = world([new Error("no window")]);
    await vi.advanceTimersByTimeAsync(100);
    expect(w.ready).toHaveBeenCalledTimes(1);
    expect(w.reads()).toBe(3);
  });

  it("does nothing more once cancelled", async () => {
    const w = world([90]);
    await vi.advanceTimersByTimeAsync(60);
    w.cancel();
    await vi.advanceTimersByTimeAsync(5000);
    expect(w.regrows).toEqual([]);
    expect(w.ready).not.toHaveBeenCalled();
  });
});
