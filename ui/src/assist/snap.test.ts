import { describe, expect, it } from "vitest";
import type { MonitorInfo } from "../bridge";
import { clampWindow, monitorFor, offsetTransform, snapCluster, type Rect } from "./snap";

const monitor = (x: number, y: number, width: number, height: number): MonitorInfo => ({
  name: "M",
  position: { x, y },
  size: { width, height },
  workArea: { position: { x, y }, size: { width, height } },
  scaleFactor: 1,
});
const screen: Rect = { x: 0, y: 0, width: 1600, height: 1000 };
// The collapsed bar: a 640 x 90 window whose 400 x 46 cluster sits centred, 8 px down.
const cluster: Rect = { x: 120, y: 8, width: 400, height: 46 };
const bar = (x: number, y: number): Rect => ({ x, y, width: 640, height: 90 });

describe("the monitor a window snaps to", () => {
  const left = monitor(0, 0, 1600, 1000);
  const right = monitor(1600, 0, 1280, 1024);
  it.each([
    ["the one it lies on", { x: 100, y: 100, width: 640, height: 90 }, 0],
    ["the one it overlaps most, across two", { x: 1500, y: 100, width: 640, height: 90 }, 1600],
    ["the left one when most of it is there", { x: 1200, y: 100, width: 640, height: 90 }, 0],
    ["the nearest centre when it overlaps none", { x: 3200, y: 0, width: 640, height: 90 }, 1600],
    ["the nearest centre from far above", { x: 300, y: -32000, width: 640, height: 90 }, 0],
  ])("%s", (_, window, x) => {
    expect(monitorFor(window, [left, right])?.x).toBe(x);
  });

  it("is none without monitors", () => {
    expect(monitorFor(bar(0, 0), [])).toBeUndefined();
  });
});

describe("snapping the open panel's window", () => {
  it.each([
    ["inside: stays", { x: 300, y: 200 }, { x: 300, y: 200 }],
    ["off the top left corner", { x: -500, y: -40 }, { x: 8, y: 8 }],
    ["half off the bottom", { x: 300, y: 700 }, { x: 300, y: 392 }],
    ["off the right", { x: 1200, y: 100 }, { x: 952, y: 100 }],
  ])("%s", (_, at, position) => {
    const snap = clampWindow({ ...at, width: 640, height: 600 }, screen);
    expect(snap).toEqual({ position, offset: { x: 0, y: 0 }, docked: false });
  });

  it("puts a window larger than the monitor at its top left margin", () => {
    expect(clampWindow({ x: 50, y: 50, width: 2000, height: 1200 }, screen).position).toEqual({ x: 8, y: 8 });
  });
});

describe("snapping the collapsed bar's cluster", () => {
  it("leaves a bar well inside the screen alone", () => {
    expect(snapCluster(bar(480, 54), cluster, 1, screen)).toEqual({
      position: { x: 480, y: 54 },
      offset: { x: 0, y: 0 },
      docked: false,
    });
  });

  it("brings a bar dragged half off the bottom back 8 px above the bottom edge, docked", () => {
    // The cluster's top at 1000 - 23: half of it below the screen.
    const snap = snapCluster(bar(480, 1000 - 23 - 8), cluster, 1, screen);
    expect(snap.position).toEqual({ x: 480, y: 910 });
    expect(snap.offset).toEqual({ x: 0, y: 28 });
    expect(snap.docked).toBe(true);
    // The cluster ends 8 px above the bottom edge.
    expect(snap.position.y + cluster.y + snap.offset.y + cluster.height).toBe(992);
  });

  it("docks without an offset when the window alone can reach", () => {
    const tall = { x: 0, y: 0, width: 640, height: 56 };
    const snap = snapCluster({ ...tall, x: 480, y: 990 }, { x: 120, y: 2, width: 400, height: 46 }, 1, screen);
    expect(snap).toEqual({ position: { x: 480, y: 944 }, offset: { x: 0, y: 0 }, docked: true });
  });

  it("keeps the window on the screen and moves the cluster to the left margin by the offset", () => {
    const snap = snapCluster(bar(-300, 300), cluster, 1, screen);
    expect(snap.position).toEqual({ x: 0, y: 300 });
    expect(snap.offset).toEqual({ x: -112, y: 0 });
    expect(snap.docked).toBe(false);
  });

  it("reads the cluster in CSS pixels at a scale of 2", () => {
    const window = { x: 960, y: 2000 - 40, width: 1280, height: 180 };
    const snap = snapCluster(window, cluster, 2, { x: 0, y: 0, width: 3200, height: 2000 });
    expect(snap.position).toEqual({ x: 960, y: 1820 });
    expect(snap.offset).toEqual({ x: 0, y: 28 });
    expect(snap.docked).toBe(true);
  });

  it("is not docked a pixel and a half above its lowest place", () => {
    const snap = snapCluster(bar(480, 1000 - 90 - 30), { ...cluster, y: 36 - 1.5 }, 1, screen);
    expect(snap.docked).toBe(false);
  });

  it("with a second monitor to the right, lands on the one it overlaps most, the cluster where it was", () => {
    const monitors = [monitor(0, 0, 1600, 1000), monitor(1600, 100, 1280, 1024)];
    const window = bar(1500, 300);
    const on = monitorFor(window, monitors)!;
    expect(on.x).toBe(1600);
    const snap = snapCluster(window, cluster, 1, on);
    expect(snap).toEqual({ position: { x: 1600, y: 300 }, offset: { x: -100, y: 0 }, docked: false });
  });

  it("keeps the open panel's window 8 CSS pixels inside at a scale of 2", () => {
    const snap = clampWindow(
      { x: -10, y: 1900, width: 1280, height: 1200 },
      { x: 0, y: 0, width: 3200, height: 2000 },
      2,
    );
    expect(snap.position).toEqual({ x: 16, y: 784 });
  });
});

describe("the dock transform", () => {
  it.each([
    [{ x: 0, y: 0 }, "none"],
    [{ x: 0.4, y: -0.49 }, "none"],
    [{ x: 0, y: 28 }, "translate(0px, 28px)"],
    [{ x: -112.333, y: 0.5 }, "translate(-112.33px, 0.5px)"],
  ])("%j is %s", (offset, transform) => {
    expect(offsetTransform(offset)).toBe(transform);
  });
});
