import { describe, expect, it } from "vitest";
import type { Area } from "./area";
import { AreaTracker, areaOf, minAreaPx } from "./area";

const box = (left: number, top: number, width: number, height: number) => ({ left, top, width, height });

describe("areaOf", () => {
  it.each([
    ["an ordinary box", box(10.5, 80, 400, 300), { x: 10.5, y: 80, width: 400, height: 300 }],
    ["exactly the smallest size", box(0, 0, minAreaPx, minAreaPx), { x: 0, y: 0, width: 32, height: 32 }],
    ["a box too narrow", box(0, 0, 31.9, 300), null],
    ["a box too low", box(0, 0, 300, 31), null],
    ["a collapsed box", box(5, 5, 0, 0), null],
    ["a box with no numbers", box(Number.NaN, 0, 100, 100), null],
    ["no box", null, null],
  ])("reads %s", (_case, measured, expected) => {
    expect(areaOf(measured)).toEqual(expected);
  });
});

function tracker(measure: () => ReturnType<typeof box> | null) {
  const frames: (() => void)[] = [];
  const cancelled: unknown[] = [];
  const reported: (Area | null)[] = [];
  const t = new AreaTracker({
    measure,
    requestFrame: (callback) => frames.push(callback),
    cancelFrame: (handle) => cancelled.push(handle),
    onArea: (area) => reported.push(area),
  });
  const frame = () => frames.splice(0).forEach((run) => run());
  return { t, frames, cancelled, reported, frame };
}

describe("AreaTracker", () => {
  it("measures once per frame however often it is asked", () => {
    let measured = 0;
    const s = tracker(() => {
      measured++;
      return box(0, 0, 100, 100);
    });
    s.t.schedule();
    s.t.schedule();
    s.t.schedule();
    expect(s.frames).toHaveLength(1);
    s.frame();
    expect(measured).toBe(1);
    expect(s.reported).toEqual([{ x: 0, y: 0, width: 100, height: 100 }]);
  });

  it("reports the first area, then only changes, including a move and becoming too small", () => {
    let now: ReturnType<typeof box> | null = box(0, 0, 100, 100);
    const s = tracker(() => now);
    const step = (next: ReturnType<typeof box> | null) => {
      now = next;
      s.t.schedule();
      s.frame();
    };
    step(box(0, 0, 100, 100));
    step(box(0, 0, 100, 100));
    step(box(0, 20, 100, 100));
    step(box(0, 20, 10, 100));
    step(box(0, 20, 20, 100));
    step(null);
    expect(s.reported).toEqual([
      { x: 0, y: 0, width: 100, height: 100 },
      { x: 0, y: 20, width: 100, height: 100 },
      null,
    ]);
  });

  it("reports no area at first when there is none", () => {
    const s = tracker(() => null);
    s.t.schedule();
    s.frame();
    expect(s.reported).toEqual([null]);
  });

  it("cancels a waiting frame when stopped and measures nothing after", () => {
    const s = tracker(() => box(0, 0, 100, 100));
    s.t.schedule();
    s.t.stop();
    expect(s.cancelled).toHaveLength(1);
    s.frame();
    s.t.schedule();
    s.frame();
    expect(s.reported).toEqual([]);
  });
});
