import { describe, expect, it } from "vitest";
import { opacityKey, opacityOfPercent, opacityPercent, readOpacity, setOpacityPercent } from "./opacity";

describe("the bar's opacity", () => {
  it.each([
    [null, 1],
    ["", 1],
    ["dim", 1],
    ["0.8", 0.8],
    ["0.2", 0.6],
    ["3", 1],
  ])("stored %j is %d", (stored, opacity) => {
    expect(readOpacity(stored)).toBe(opacity);
  });

  it.each([
    [0.6, 0],
    [0.8, 50],
    [1, 100],
    [0.3, 0],
  ])("%d shows as %d %% on the slider", (opacity, percent) => {
    expect(opacityPercent(opacity)).toBe(percent);
  });

  it.each([
    [0, 0.6],
    [50, 0.8],
    [100, 1],
    [150, 1],
    [-10, 0.6],
    [Number.NaN, 1],
  ])("%d %% is %d", (percent, opacity) => {
    expect(opacityOfPercent(percent)).toBe(opacity);
  });

  it("a change is stored and told to the window's other screens", () => {
    const store = new Map<string, string>([[opacityKey, "1"]]);
    const told: unknown[] = [];
    const opacity = setOpacityPercent(
      {
        get: (key) => store.get(key) ?? null,
        set: (key, value) => store.set(key, value),
        announce: (...args) => told.push(args),
      },
      25,
    );
    expect(opacity).toBe(0.7);
    expect(store.get(opacityKey)).toBe("0.7");
    expect(told).toEqual([[opacityKey, "1", "0.7"]]);
  });
});
