// The texts of the section's chips: shortened file names, a folder's name, and the line
// about files that were kept without extractable text.
import type { ModeFile } from "./rows";
import { baseName } from "./rows";

const chipNameLength = 14;

// Names longer than 14 characters keep 13 and an ellipsis.
export function chipName(name: string): string {
  const chars = Array.from(name);
  return chars.length <= chipNameLength ? name : `${chars.slice(0, chipNameLength - 1).join("")}…`;
}

export const folderName = (dirPath: string): string => baseName(dirPath) || dirPath;

export const noTextAdvice = "Check the file has text in it (for a PDF, use an exported, non-scanned one).";

// The warning about files the assistant cannot read; undefined when there are none.
export function noTextLine(files: readonly ModeFile[]): string | undefined {
  const kept = files.filter((file) => file.status === "attached");
  const [first] = kept;
  if (first === undefined) return undefined;
  if (kept.length === 1) return `"${first.filename}" has no extractable text and won't be used by the AI.`;
  return `${kept.length} files have no extractable text and won't be used by the AI.`;
}
