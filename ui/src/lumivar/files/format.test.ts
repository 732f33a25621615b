import { describe, expect, it } from "vitest";
import { driveUsage, itemsText, modifiedText, selectedText, sizeText, spaceText } from "./format";

const gb = 1024 ** 3;

describe("sizeText", () => {
  it.each([
    [0, "0 KB"],
    [1, "1 KB"],
    [1024, "1 KB"],
    [1025, "2 KB"],
    [5 * 1024 * 1024, "5,120 KB"],
  ])("%d bytes", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});

describe("counts", () => {
  it("says item or items", () => {
    expect(itemsText(1)).toBe("1 item");
    expect(itemsText(5000)).toBe("5,000 items");
    expect(selectedText(1, 0)).toBe("1 item selected");
    expect(selectedText(3, 2048)).toBe("3 items selected  2 KB");
  });
});

describe("spaceText and driveUsage", () => {
  it.each([
    [9.94 * gb, "9.9 GB"],
    [10 * gb, "10 GB"],
    [465.4 * gb, "465 GB"],
    [999 * gb, "999 GB"],
    [1000 * gb, "1.0 TB"],
    [1.8 * 1024 * gb, "1.8 TB"],
    [12 * 1024 * gb, "12 TB"],
  ])("%d bytes", (bytes, text) => {
    expect(spaceText(bytes)).toBe(text);
  });

  it("gives the used share and the free and total space", () => {
    expect(driveUsage(500 * gb, 125 * gb)).toEqual({ percent: 75, text: "125 GB free of 500 GB" });
    expect(driveUsage(null, 1)).toBeUndefined();
    expect(driveUsage(0, 0)).toBeUndefined();
  });
});

describe("modifiedText", () => {
  it("is the local short date and time", () => {
    expect(modifiedText(Date.UTC(2024, 4, 1, 13, 5), "en-US", "UTC")).toBe("5/1/24, 1:05 PM");
  });
});
