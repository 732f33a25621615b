import ExcelJS from "exceljs";
import { describe, expect, it } from "vitest";
import { cutNote } from "../sheet-grid";
import { cellText, readSheets, UnreadableSheet } from "./sheets";

describe("cellText", () => {
  it.each([
    [null, ""],
    [12.5, "12.5"],
    [true, "true"],
    [new Date(Date.UTC(2024, 0, 31)), "2024-01-31"],
    [new Date(Date.UTC(2024, 0, 31, 9, 30)), "2024-01-31 09:30"],
    [{ richText: [{ text: "bold " }, { text: "plain" }] }, "bold plain"],
    [{ formula: "A1+1", result: 3 }, "3"],
    [{ text: "site", hyperlink: "https://example.org" }, "site"],
    [{ error: "#DIV/0!" }, "#DIV/0!"],
  ])("%j", (value, text) => {
    expect(cellText(value)).toBe(text);
  });
});

describe("readSheets", () => {
  it("reads a CSV file as one sheet", async () => {
    const bytes = new TextEncoder().encode('\uFEFFname,when\n"Ana, B",2024-01-31\n');
    const [sheet] = await readSheets("/d/people.csv", bytes);
    expect(sheet?.rows).toEqual([
      ["name", "when"],
      ["Ana, B", "2024-01-31"],
    ]);
  });

  it("reads every sheet of a workbook, cut to 2,000 rows, with dates as dates", async () => {
    const book = new ExcelJS.Workbook();
    const big = book.addWorksheet("Big");
    for (let r = 0; r < 2100; r++) big.addRow([r, `row ${r}`]);
    const small = book.addWorksheet("Small");
    small.addRow(["due", new Date(Date.UTC(2024, 4, 1))]);
    book.addWorksheet("Empty");
    const bytes = new Uint8Array(await book.xlsx.writeBuffer());
    const sheets = await readSheets("/d/book.xlsx", bytes);
    expect(sheets.map((s) => s.name)).toEqual(["Big", "Small", "Empty"]);
    expect(sheets[0]?.rows).toHaveLength(2000);
    expect(sheets[0]?.rows[1999]).toEqual(["1999", "row 1999"]);
    expect(cutNote(sheets[0]!)).toBe("Showing the first 2,000 rows.");
    expect(sheets[1]?.rows).toEqual([["due", "2024-05-01"]]);
    expect(sheets[2]?.rows).toEqual([]);
  });

  it("refuses the workbook kinds it has no reader for", async () => {
    await expect(readSheets("/d/old.xls", new Uint8Array(4))).rejects.toBeInstanceOf(UnreadableSheet);
    await expect(readSheets("/d/calc.ods", new Uint8Array(4))).rejects.toBeInstanceOf(UnreadableSheet);
    await expect(readSheets("/d/broken.xlsx", new Uint8Array([1, 2, 3]))).rejects.toBeDefined();
  });
});
