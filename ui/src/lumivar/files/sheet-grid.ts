// A sheet as the viewer shows it: at most 2,000 rows and 100 columns of display text,
// with the letters of its columns.

export const maxSheetRows = 2000;
export const maxSheetColumns = 100;

export interface SheetGrid {
  name: string;
  // Rows of cell texts, all of the same width.
  rows: string[][];
  cutRows: boolean;
  cutColumns: boolean;
}

// A, B, … Z, AA, AB, … for columns counted from 0.
export function columnLetters(index: number): string {
  let n = index + 1;
  let letters = "";
  while (n > 0) {
    const rest = (n - 1) % 26;
    letters = String.fromCharCode(65 + rest) + letters;
    n = Math.floor((n - 1) / 26);
  }
  return letters;
}

// Cuts rows of any length to the limits and pads them to one width. Trailing empty rows
// and columns are not shown.
export function cutGrid(name: string, rows: readonly (readonly string[])[], totalRows = rows.length): SheetGrid {
  let height = Math.min(rows.length, maxSheetRows);
  while (height > 0 && (rows[height - 1] ?? []).every((cell) => cell === "")) height--;
  let width = 0;
  let widest = 0;
  for (let r = 0; r < height; r++) {
    const row = rows[r] ?? [];
    widest = Math.max(widest, row.length);
    for (let c = Math.min(row.length, maxSheetColumns) - 1; c >= width; c--) {
      if (row[c] !== "") {
        width = c + 1;
        break;
      }
    }
  }
  const grid = rows.slice(0, height).map((row) => Array.from({ length: width }, (_, c) => row[c] ?? ""));
  return { name, rows: grid, cutRows: totalRows > maxSheetRows, cutColumns: widest > maxSheetColumns };
}

export function cutNote(grid: SheetGrid): string | undefined {
  if (grid.cutRows && grid.cutColumns) return "Showing the first 2,000 rows and 100 columns.";
  if (grid.cutRows) return "Showing the first 2,000 rows.";
  if (grid.cutColumns) return "Showing the first 100 columns.";
  return undefined;
}

export const emptySheet = "This sheet is empty.";
