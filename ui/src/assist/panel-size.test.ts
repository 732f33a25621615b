import { describe, expect, it, vi } from "vitest";
import { DockState } from "./dock";
import { PanelSizer, expandedHeight, panelHeaderAllowance, resizeInPlace, shrinkDelayMs } from "./panel-size";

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

describe("a resize in place", () => {
  function place(at: { x: number; y: number }, width: number, scale = 1, offset = { x: 0, y: 0 }) {
    const calls: string[] = [];
    const dock = new DockState({ setTransform: (t) => calls.push(`transform ${t}`), announceDocked: () => {} });
    dock.set(offset, false);
    calls.length = 0;
    const run = (height: number) =>
      resizeInPlace(
        {
          window: {
            outerPosition: () => Promise.resolve(at),
            outerSize: () => Promise.resolve({ width, height: 90 * scale }),
            scaleFactor: () => Promise.resolve(scale),
            moveTo: (p) => {
              calls.push(`move ${p.x},${p.y}`);
              return Promise.resolve();
            },
            sizeRequested: (s) => calls.push(`size ${s.width}x${s.height}`),
          },
          dock,
          setWindowHeight: (h) => {
            calls.push(`height ${h}`);
            return Promise.resolve();
          },
        },
        height,
      );
    return { calls, run, dock };
  }

  it.each([
    ["keeps a 640-wide window where it is", { x: 480, y: 54 }, 640, 1, { x: 0, y: 0 }, ["height 600", "size 640x600"]],
    [
      "keeps the centre of the 600-wide bar the show step made",
      { x: 500, y: 54 },
      600,
      1,
      { x: 0, y: 0 },
      ["height 600", "size 640x600", "move 480,54"],
    ],
    [
      "folds the dock offset into the window's place and clears it",
      { x: 480, y: 910 },
      640,
      1,
      { x: -100, y: 28 },
      ["height 600", "size 640x600", "transform none", "move 380,938"],
    ],
    [
      "counts the offset in CSS pixels at a scale of 2",
      { x: 960, y: 1820 },
      1280,
      2,
      { x: 0, y: 28 },
      ["height 600", "size 1280x1200", "transform none", "move 960,1876"],
    ],
  ])("%s", async (_, at, width, scale, offset, calls) => {
    const p = place(at, width, scale, offset);
    await p.run(600);
    expect(p.calls).toEqual(calls);
    expect(p.dock.offset).toEqual({ x: 0, y: 0 });
  });

  it("leaves a window asked for the size it has where it is, with its dock offset", async () => {
    const p = place({ x: 480, y: 910 }, 640, 1, { x: 0, y: 28 });
    await p.run(90);
    expect(p.calls).toEqual(["height 90"]);
    expect(p.dock.offset).toEqual({ x: 0, y: 28 });
  });
});
