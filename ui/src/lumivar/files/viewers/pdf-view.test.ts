import { describe, expect, it } from "vitest";
import { clampZoom, fitWidth, matchingPages, matchText, pageFromField, zoomIn, zoomOut } from "./pdf-view";

describe("zoom", () => {
  it("stays between 0.3 and 3", () => {
    expect(clampZoom(0.1)).toBe(0.3);
    expect(clampZoom(5)).toBe(3);
    expect(zoomIn(2.9)).toBe(3);
    expect(zoomOut(0.31)).toBe(0.3);
    expect(zoomIn(1)).toBeCloseTo(1.2);
  });

  it("fits the page to the view's width less 24 px", () => {
    expect(fitWidth(636, 612)).toBeCloseTo(1);
    expect(fitWidth(330, 612)).toBeCloseTo(0.5);
    expect(fitWidth(100, 612)).toBe(0.3);
    expect(fitWidth(10, 612)).toBe(1);
  });
});

describe("find", () => {
  const pages = ["Quarterly  report", "nothing here", "The REPORT ends"];
  it.each([
    ["report", [1, 3], "2 pages"],
    ["quarterly report", [1], "1 page"],
    ["missing", [], "No match"],
    ["  ", [], "No match"],
  ])("%j", (query, found, text) => {
    expect(matchingPages(pages, query)).toEqual(found);
    expect(matchText(matchingPages(pages, query))).toBe(text);
  });

  it("reads the page field within the document", () => {
    expect(pageFromField("2", 5)).toBe(2);
    expect(pageFromField("9", 5)).toBe(5);
    expect(pageFromField("0", 5)).toBe(1);
    expect(pageFromField("x", 5)).toBeUndefined();
  });
});
