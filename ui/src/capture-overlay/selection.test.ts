import { describe, expect, it } from "vitest";
import type { OverlayDeps } from "./selection";
import { AreaSelection, isBigEnough, rectBetween, toDevicePixels } from "./selection";

describe("rectBetween", () => {
  it.each([
    { name: "down and right", a: { x: 10, y: 20 }, b: { x: 110, y: 70 } },
    { name: "up and left", a: { x: 110, y: 70 }, b: { x: 10, y: 20 } },
    { name: "up and right", a: { x: 10, y: 70 }, b: { x: 110, y: 20 } },
  ])("$name", ({ a, b }) => {
    expect(rectBetween(a, b)).toEqual({ x: 10, y: 20, width: 100, height: 50 });
  });
});

describe("isBigEnough", () => {
  it.each([
    { width: 10, height: 10, big: true },
    { width: 9.5, height: 40, big: false },
    { width: 40, height: 9, big: false },
    { width: 0, height: 0, big: false },
    { width: 300, height: 200, big: true },
  ])("$width x $height", ({ width, height, big }) => {
    expect(isBigEnough({ x: 0, y: 0, width, height })).toBe(big);
  });
});

describe("toDevicePixels", () => {
  it.each([
    { ratio: 1, rect: { x: 10, y: 20, width: 100, height: 50 }, device: { x: 10, y: 20, width: 100, height: 50 } },
    { ratio: 2, rect: { x: 10, y: 20, width: 100, height: 50 }, device: { x: 20, y: 40, width: 200, height: 100 } },
    {
      name: "rounded",
      ratio: 1.25,
      rect: { x: 10.4, y: 3, width: 101, height: 49 },
      device: { x: 13, y: 4, width: 126, height: 61 },
    },
    { ratio: 0, rect: { x: 5, y: 5, width: 20, height: 20 }, device: { x: 5, y: 5, width: 20, height: 20 } },
    { ratio: NaN, rect: { x: 5, y: 5, width: 20, height: 20 }, device: { x: 5, y: 5, width: 20, height: 20 } },
    { ratio: 2, rect: { x: -3, y: -1, width: 20, height: 20 }, device: { x: 0, y: 0, width: 40, height: 40 } },
  ])("ratio $ratio", ({ ratio, rect, device }) => {
    expect(toDevicePixels(rect, ratio)).toEqual(device);
  });
});

function setUp(answer: () => Promise<unknown> = () => Promise.resolve("base64")) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const logs: string[] = [];
  const deps: OverlayDeps = {
    monitorIndex: 2,
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      return cmd === "capture_selected_area" ? answer() : Promise.resolve(null);
    },
    devicePixelRatio: () => 2,
    log: (line) => logs.push(line),
  };
  return { selection: new AreaSelection(deps), calls, logs };
}

describe("AreaSelection", () => {
  it("shows the rectangle while dragging and sends it in device pixels with the monitor", async () => {
    const t = setUp();
    t.selection.press({ x: 100, y: 80 });
    t.selection.move({ x: 40, y: 200 });
    expect(t.selection.getSnapshot()).toEqual({
      pointer: { x: 40, y: 200 },
      selection: { x: 40, y: 80, width: 60, height: 120 },
    });
    await t.selection.release({ x: 40, y: 200 });
    expect(t.selection.getSnapshot().selection).toBeNull();
    expect(t.calls).toEqual([
      { cmd: "capture_selected_area", args: { coords: { x: 80, y: 160, width: 120, height: 240 }, monitorIndex: 2 } },
    ]);
  });

  it("a selection under 10 by 10 cancels", async () => {
    const t = setUp();
    t.selection.press({ x: 100, y: 100 });
    await t.selection.release({ x: 109, y: 300 });
    expect(t.calls).toEqual([{ cmd: "close_overlay_window", args: { reason: "User cancelled" } }]);
  });

  it("the crosshair follows the pointer before any press, without a rectangle", () => {
    const t = setUp();
    expect(t.selection.getSnapshot()).toEqual({ pointer: null, selection: null });
    t.selection.move({ x: 5, y: 6 });
    expect(t.selection.getSnapshot()).toEqual({ pointer: { x: 5, y: 6 }, selection: null });
  });

  it("a release without a press does nothing", async () => {
    const t = setUp();
    await t.selection.release({ x: 50, y: 50 });
    expect(t.calls).toEqual([]);
  });

  it("ignores new selections while a capture is on its way, and allows one again after it failed", async () => {
    let fail: (reason: string) => void = () => {};
    const t = setUp(() => new Promise((_, reject) => (fail = reject)));
    t.selection.press({ x: 0, y: 0 });
    const first = t.selection.release({ x: 50, y: 50 });
    t.selection.press({ x: 0, y: 0 });
    await t.selection.release({ x: 60, y: 60 });
    expect(t.calls).toHaveLength(1);
    fail("No captured image found for monitor 2");
    await first;
    expect(t.logs).toEqual(["Error capturing selected area"]);
    t.selection.press({ x: 0, y: 0 });
    void t.selection.release({ x: 60, y: 60 });
    expect(t.calls).toHaveLength(2);
  });

  it("cancel drops the rectangle and closes the overlays", () => {
    const t = setUp();
    t.selection.press({ x: 0, y: 0 });
    t.selection.move({ x: 30, y: 30 });
    t.selection.cancel();
    expect(t.selection.getSnapshot().selection).toBeNull();
    expect(t.calls).toEqual([{ cmd: "close_overlay_window", args: { reason: "User cancelled" } }]);
  });
});
