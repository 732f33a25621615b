import { describe, expect, it } from "vitest";
import type { HitShape, Measured } from "./hit-shapes";
import {
  collectShapes,
  insideShape,
  shapeOf,
  shapesOf,
  transparentClickReporter,
  transparentClickText,
} from "./hit-shapes";

const m = (rect: [number, number, number, number], more: Partial<Measured> = {}): Measured => ({
  rect: { left: rect[0], top: rect[1], right: rect[2], bottom: rect[3] },
  inset: 0,
  radius: "0px",
  hidden: false,
  ...more,
});

describe("an element's hit shape", () => {
  it.each([
    ["a plain box", m([10, 10, 110, 50]), [10, 10, 110, 50, 0]],
    ["an inset box", m([10, 10, 110, 50], { inset: 4 }), [14, 14, 106, 46, 0]],
    ["a grown box", m([10, 10, 110, 50], { inset: -2 }), [8, 8, 112, 52, 0]],
    ["a rounded box", m([0, 0, 100, 40], { radius: "12px" }), [0, 0, 100, 40, 12]],
    ["a radius larger than half the height", m([0, 0, 100, 40], { radius: "30px" }), [0, 0, 100, 40, 20]],
    ["a percentage radius: a round end", m([0, 0, 100, 40], { radius: "50%" }), [0, 0, 100, 40, 20]],
    ["a hidden element", m([0, 0, 100, 40], { hidden: true }), undefined],
    ["a box with no area", m([10, 10, 10, 50]), undefined],
    ["a box inset to nothing", m([0, 0, 10, 10], { inset: 5 }), undefined],
  ])("%s", (_, measured, shape) => {
    expect(shapeOf(measured)).toEqual(shape);
  });

  it("are rounded to hundredths and kept once", () => {
    const shapes = shapesOf([m([0.123, 0, 10, 10]), m([0.1249, 0, 10, 10]), m([1, 1, 2, 2], { hidden: true })]);
    expect(shapes).toEqual([[0.12, 0, 10, 10, 0]]);
  });
});

describe("a point in a shape", () => {
  const pill: HitShape = [0, 0, 100, 40, 20];
  it.each([
    ["the middle", 50, 20, 0, true],
    ["the straight top edge", 50, 0, 0, true],
    ["the square corner outside the round end", 2, 2, 0, false],
    ["inside the round end", 20, 2, 0, true],
    ["just outside, without tolerance", 101, 20, 0, false],
    ["just outside, within the tolerance", 101, 20, 2, true],
    ["far outside", 300, 300, 2, false],
  ])("%s", (_, x, y, tolerance, inside) => {
    expect(insideShape(pill, x, y, tolerance)).toBe(inside);
  });
});

describe("a press on the transparent area", () => {
  it("is reported at most once every ten minutes", () => {
    let now = 0;
    const reports: string[] = [];
    const report = transparentClickReporter({ now: () => now, report: (m) => reports.push(m) });
    report();
    now = 599_999;
    report();
    now = 600_000;
    report();
    expect(reports).toEqual([transparentClickText, transparentClickText]);
  });
});

describe("the collected elements", () => {
  it("include hover cards and the walkthrough card, never tooltips", () => {
    document.body.innerHTML = `
      <div data-assist-hit id="bar"></div><div data-hover-card id="card"></div>
      <div class="bv-tour__card" id="tour"></div><span role="tooltip" data-assist-hit id="tip"></span>`;
    const boxes: Record<string, [number, number, number, number]> = {
      bar: [0, 0, 100, 40],
      card: [0, 50, 100, 90],
      tour: [0, 100, 100, 140],
      tip: [0, 150, 100, 170],
    };
    for (const [id, [left, top, right, bottom]] of Object.entries(boxes)) {
      document.getElementById(id)!.getBoundingClientRect = () => ({ left, top, right, bottom }) as DOMRect;
    }
    expect(collectShapes(document).map((shape) => shape[1])).toEqual([0, 50, 100]);
  });
});
