import { describe, expect, it } from "vitest";
import { WindowTracker, pendingForMs } from "./window-tracker";

function world() {
  let now = 0;
  const real = { position: { x: 500, y: 54 }, size: { width: 600, height: 54 } };
  const tracker = new WindowTracker(
    {
      outerPosition: () => Promise.resolve({ ...real.position }),
      outerSize: () => Promise.resolve({ ...real.size }),
      scaleFactor: () => Promise.resolve(1),
      availableMonitors: () => Promise.resolve([]),
      moveTo: () => Promise.resolve(),
    },
    () => now,
  );
  return { tracker, real, advance: (ms: number) => (now += ms) };
}

describe("the window as the page last asked for it", () => {
  it("answers a requested place and size until the window reports them", async () => {
    const w = world();
    await w.tracker.moveTo({ x: 480, y: 54 });
    w.tracker.sizeRequested({ width: 640, height: 600 });
    expect(await w.tracker.outerPosition()).toEqual({ x: 480, y: 54 });
    expect(await w.tracker.outerSize()).toEqual({ width: 640, height: 600 });
    w.real.position = { x: 481, y: 54 };
    w.tracker.moved();
    w.tracker.resized();
    expect(await w.tracker.outerPosition()).toEqual({ x: 481, y: 54 });
    expect(await w.tracker.outerSize()).toEqual({ width: 600, height: 54 });
  });

  it("reads the window again when no report came for a while", async () => {
    const w = world();
    await w.tracker.moveTo({ x: 0, y: 0 });
    w.advance(pendingForMs + 1);
    expect(await w.tracker.outerPosition()).toEqual({ x: 500, y: 54 });
  });
});
