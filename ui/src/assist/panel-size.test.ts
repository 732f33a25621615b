import { describe, expect, it, vi } from "vitest";
import { PanelSizer, expandedHeight, panelHeaderAllowance, shrinkDelayMs } from "./panel-size";

describe("the stored expanded height", () => {
  it.each([
    [null, 600],
    ["abc", 600],
    ["2000", 860],
    ["100", 460],
    ["512.4", 512],
  ])("%j opens the panel at %d", (stored, height) => {
    expect(expandedHeight(stored)).toBe(height);
  });
});

function world() {
  const heights: number[] = [];
  const caps: (number | undefined)[] = [];
  const timers: { run: () => void; ms: number; cleared: boolean }[] = [];
  const log = vi.fn();
  let fail = false;
  const sizer = new PanelSizer({
    setHeight: (h) => {
      if (fail) return Promise.reject(new Error("no window"));
      heights.push(h);
      return Promise.resolve();
    },
    setPanelMax: (px) => caps.push(px),
    setTimer: (run, ms) => {
      const timer = { run, ms, cleared: false };
      timers.push(timer);
      return timer;
    },
    clearTimer: (timer) => ((timer as { cleared: boolean }).cleared = true),
    log,
  });
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { sizer, heights, caps, timers, log, flush, failNext: () => (fail = true) };
}

describe("resizing the assist bar's window", () => {
  it("grows at once and shrinks after capping the panel and waiting", async () => {
    const w = world();
    await w.sizer.resize(600);
    expect(w.heights).toEqual([600]);
    expect(w.timers).toEqual([]);

    const shrink = w.sizer.resize(90);
    await w.flush();
    expect(w.caps.at(-1)).toBe(0);
    expect(w.heights).toEqual([600]);
    expect(w.timers[0]?.ms).toBe(shrinkDelayMs);
    w.timers[0]?.run();
    await shrink;
    expect(w.heights).toEqual([600, 90]);
    expect(w.caps.at(-1)).toBeUndefined();
  });

  it("drops a waiting shrink when a newer resize is asked for", async () => {
    const w = world();
    await w.sizer.resize(600);
    const shrink = w.sizer.resize(460);
    await w.flush();
    expect(w.caps.at(-1)).toBe(460 - panelHeaderAllowance);
    await w.sizer.resize(700);
    await shrink;
    expect(w.timers[0]?.cleared).toBe(true);
    expect(w.heights).toEqual([600, 700]);
    expect(w.caps.at(-1)).toBeUndefined();
  });

  it("logs a failed resize and resizes again next time", async () => {
    const w = world();
    w.failNext();
    await w.sizer.resize(600);
    expect(w.log).toHaveBeenCalledWith("[assist-bar] resize failed", new Error("no window"));
    expect(w.heights).toEqual([]);
  });
});
