// Spreadsheets for the sheet viewer: CSV through the CSV parser, xlsx and xlsm through the
// workbook reader, each sheet cut to 2,000 rows and 100 columns of display text. The
// readers are loaded on first use. xls and ods have no reader here and are refused.
import { baseName, extensionOf } from "../paths";
import type { SheetGrid } from "../sheet-grid";
import { cutGrid, maxSheetColumns, maxSheetRows } from "../sheet-grid";

export class UnreadableSheet extends Error {}

// The display text of one workbook cell value.
export function cellText(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (value instanceof Date) {
    if (Number.isNaN(value.getTime())) return "";
    const iso = value.toISOString();
    const time = iso.slice(11, 16);
    return time === "00:00" ? iso.slice(0, 10) : `${iso.slice(0, 10)} ${time}`;
  }
  if (typeof value === "object") {
    const cell = value as Record<string, unknown>;
    if (Array.isArray(cell.richText)) {
      return (cell.richText as { text?: unknown }[])
        .map((run) => (typeof run.text === "string" ? run.text : ""))
        .join("");
    }
    if ("result" in cell || "formula" in cell || "sharedFormula" in cell) return cellText(cell.result);
    if (typeof cell.text === "string") return cell.text;
    if (typeof cell.error === "string") return cell.error;
    return "";
  }
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

async function readCsv(bytes: Uint8Array, name: string): Promise<SheetGrid[]> {
  const { default: Papa } = await import("papaparse");
  const text = new TextDecoder("utf-8").decode(bytes).replace(/^\uFEFF/, "");
  const parsed = Papa.parse<string[]>(text, { preview: maxSheetRows + 1, skipEmptyLines: false });
  const rows = parsed.data.filter((row): row is string[] => Array.isArray(row));
  return [cutGrid(name, rows.slice(0, maxSheetRows), rows.length)];
}

async function readWorkbook(bytes: Uint8Array): Promise<SheetGrid[]> {
  const { default: ExcelJS } = await import("exceljs");
  const workbook = new ExcelJS.Workbook();
  await workbook.xlsx.load(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer);
  return workbook.worksheets.map((sheet) => {
    const rows: string[][] = [];
    const height = Math.min(sheet.rowCount, maxSheetRows);
    for (let r = 1; r <= height; r++) {
      const row = sheet.getRow(r);
      // One column past the limit, so the cut is noticed.
      const width = Math.min(row.cellCount, maxSheetColumns + 1);
      rows.push(Array.from({ length: width }, (_, c) => cellText(row.getCell(c + 1).value)));
    }
    return cutGrid(sheet.name, rows, sheet.rowCount);
  });
}

export async function readSheets(path: string, bytes: Uint8Array): Promise<SheetGrid[]> {
  const ext = extensionOf(baseName(path));
  if (ext === "csv") return readCsv(bytes, baseName(path));
  if (ext === "xlsx" || ext === "xlsm") return readWorkbook(bytes);
  throw new UnreadableSheet(`.${ext} workbooks have no reader`);
}
