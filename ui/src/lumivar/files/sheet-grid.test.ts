import { describe, expect, it } from "vitest";
import { columnLetters, cutGrid, cutNote } from "./sheet-grid";

describe("columnLetters", () => {
  it.each([
    [0, "A"],
    [25, "Z"],
    [26, "AA"],
    [27, "AB"],
    [51, "AZ"],
    [52, "BA"],
    [701, "ZZ"],
    [702, "AAA"],
  ])("%d", (index, letters) => {
    expect(columnLetters(index)).toBe(letters);
  });
});

describe("cutGrid", () => {
  it("keeps 2,000 rows and 100 columns and says so", () => {
    const rows = Array.from({ length: 2100 }, (_, r) => Array.from({ length: 120 }, (_, c) => `${r}:${c}`));
    const grid = cutGrid("Big", rows);
    expect(grid.rows).toHaveLength(2000);
    expect(grid.rows[0]).toHaveLength(100);
    expect(grid.rows[1999]?.[99]).toBe("1999:99");
    expect(cutNote(grid)).toBe("Showing the first 2,000 rows and 100 columns.");
  });

  it("pads ragged rows and leaves out trailing empty rows and columns", () => {
    const grid = cutGrid("S", [["a"], ["b", "c", ""], ["", ""], []]);
    expect(grid.rows).toEqual([
      ["a", ""],
      ["b", "c"],
    ]);
    expect(cutNote(grid)).toBeUndefined();
  });

  it("is empty when no cell has text", () => {
    expect(cutGrid("E", [["", ""]]).rows).toEqual([]);
    expect(cutNote({ ...cutGrid("R", [["x"]]), cutRows: true })).toBe("Showing the first 2,000 rows.");
  });
});
