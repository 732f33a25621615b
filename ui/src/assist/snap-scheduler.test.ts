import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MonitorInfo, PhysicalPosition } from "../bridge";
import { DockState } from "./dock";
import { SnapScheduler, snapAfterDragEndMs, snapAfterMoveMs, snapAfterPanelMs } from "./snap-scheduler";
import type { Rect } from "./snap";

const screen: MonitorInfo = {
  name: "M",
  position: { x: 0, y: 0 },
  size: { width: 1600, height: 1000 },
  workArea: { position: { x: 0, y: 0 }, size: { width: 1600, height: 1000 } },
  scaleFactor: 1,
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// A 640 x 90 window at `at` whose button answers come from `downs` in turn (then false).
function world(
  at: PhysicalPosition,
  options: { downs?: boolean[]; cluster?: Rect; failRead?: boolean; hidden?: boolean } = {},
) {
  const position = { ...at };
  const moves: PhysicalPosition[] = [];
  const transforms: string[] = [];
  const docked: boolean[] = [];
  const downs = [...(options.downs ?? [])];
  let asked = 0;
  const log = vi.fn();
  const dock = new DockState({ setTransform: (t) => transforms.push(t), announceDocked: (d) => docked.push(d) });
  const snap = new SnapScheduler({
    window: {
      outerPosition: () => (options.failRead ? Promise.reject(new Error("gone")) : Promise.resolve({ ...position })),
      outerSize: () => Promise.resolve({ width: 640, height: 90 }),
      scaleFactor: () => Promise.resolve(1),
      availableMonitors: () => Promise.resolve([screen]),
      moveTo: (p) => {
        moves.push(p);
        Object.assign(position, p);
        return Promise.resolve();
      },
    },
    dock,
    cluster: () => options.cluster,
    shown: () => options.hidden !== true,
    buttonDown: () => {
      asked++;
      return Promise.resolve(downs.shift() ?? false);
    },
    now: () => Date.now(),
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    log,
  });
  return { snap, dock, moves, transforms, docked, log, asked: () => asked, position };
}

const cluster: Rect = { x: 120, y: 8, width: 400, height: 46 };

describe("when the assist bar snaps back", () => {
  it.each([
    ["a move", (s: SnapScheduler) => s.moved({ x: 100, y: 960 }), snapAfterMoveMs],
    ["the end of a drag", (s: SnapScheduler) => s.dragEnded(), snapAfterDragEndMs],
    ["the panel opening or closing", (s: SnapScheduler) => s.panelChanged(), snapAfterPanelMs],
  ])("%s snaps after its delay", async (_, schedule, delay) => {
    const w = world({ x: 100, y: 960 });
    schedule(w.snap);
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(w.moves).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.moves).toEqual([{ x: 100, y: 902 }]);
  });

  it("a newer schedule replaces an older one", async () => {
    const w = world({ x: 100, y: 960 });
    w.snap.moved({ x: 100, y: 960 });
    await vi.advanceTimersByTimeAsync(150);
    w.snap.moved({ x: 100, y: 960 });
    await vi.advanceTimersByTimeAsync(150);
    expect(w.moves).toEqual([]);
    expect(w.asked()).toBe(0);
    await vi.advanceTimersByTimeAsync(30);
    expect(w.moves).toEqual([{ x: 100, y: 902 }]);
  });

  it("waits while the mouse button is down, then 40 ms more", async () => {
    const w = world({ x: 100, y: 960 }, { downs: [true, true] });
    w.snap.dragEnded();
    await vi.advanceTimersByTimeAsync(snapAfterDragEndMs);
    expect(w.asked()).toBe(1);
    await vi.advanceTimersByTimeAsync(50);
    expect(w.asked()).toBe(2);
    await vi.advanceTimersByTimeAsync(50);
    expect(w.asked()).toBe(3);
    expect(w.moves).toEqual([]);
    await vi.advanceTimersByTimeAsync(39);
    expect(w.moves).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.moves).toEqual([{ x: 100, y: 902 }]);
  });

  it("does not schedule again for its own move, but does for the user's next one", async () => {
    const w = world({ x: 100, y: 960 });
    w.snap.panelChanged();
    await vi.advanceTimersByTimeAsync(snapAfterPanelMs);
    w.snap.moved({ x: 100, y: 902 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.asked()).toBe(1);
    w.snap.moved({ x: 120, y: 902 });
    await vi.advanceTimersByTimeAsync(snapAfterMoveMs);
    expect(w.asked()).toBe(2);
  });

  it("sends nothing when neither the place nor the offset changes", async () => {
    const w = world({ x: 480, y: 54 }, { cluster });
    w.snap.panelChanged();
    await vi.advanceTimersByTimeAsync(snapAfterPanelMs);
    expect(w.moves).toEqual([]);
    expect(w.transforms).toEqual(["none"]);
  });

  it("docks a collapsed bar dragged half off the bottom", async () => {
    const w = world({ x: 480, y: 1000 - 31 }, { cluster });
    w.snap.dragEnded();
    await vi.advanceTimersByTimeAsync(snapAfterDragEndMs);
    expect(w.moves).toEqual([{ x: 480, y: 910 }]);
    expect(w.transforms.at(-1)).toBe("translate(0px, 28px)");
    expect(w.docked).toEqual([true]);
    expect(w.dock.docked).toBe(true);
  });

  it("logs a failed snap and tries again next time", async () => {
    const w = world({ x: 100, y: 960 }, { failRead: true });
    w.snap.panelChanged();
    await vi.advanceTimersByTimeAsync(snapAfterPanelMs);
    expect(w.log).toHaveBeenCalledWith("[assist-bar-bounce] snap failed", new Error("gone"));
  });

  it("never moves a hidden window, parked off every screen", async () => {
    const w = world({ x: -32000, y: -32000 }, { hidden: true });
    w.snap.panelChanged();
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.moves).toEqual([]);
    expect(w.asked()).toBe(0);
  });

  it("brings a window shown again whole onto the screen", async () => {
    const w = world({ x: -300, y: 960 });
    w.snap.shownAgain();
    await vi.advanceTimersByTimeAsync(snapAfterPanelMs);
    expect(w.moves).toEqual([{ x: 8, y: 902 }]);
  });

  it("does nothing once disposed", async () => {
    const w = world({ x: 100, y: 960 });
    w.snap.panelChanged();
    w.snap.dispose();
    w.snap.moved({ x: 0, y: 0 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.asked()).toBe(0);
  });
});
