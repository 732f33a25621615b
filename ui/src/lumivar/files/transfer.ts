// Copying paths to the system clipboard, the file clipboard's notices, and dragging
// entries onto a folder.
import { samePath } from "./paths";

export const dragType = "application/x-lumivar-files";

// One path per line; each in double quotes when there are several.
export function pathsText(paths: readonly string[]): string {
  return paths.length === 1 ? (paths[0] as string) : paths.map((path) => `"${path}"`).join("\n");
}

export const pathCopiedNotice = (n: number): string => (n === 1 ? "Path copied" : "Paths copied");

export const clipboardNotice = (n: number, cut: boolean): string =>
  `${n} ${n === 1 ? "item" : "items"} ${cut ? "cut" : "copied"}`;

export function deleteQuestion(names: readonly string[]): string {
  const what = names.length === 1 ? `"${names[0] as string}"` : `${names.length} items`;
  return `Permanently delete ${what}? This can't be undone.`;
}

export function readDragged(data: string): string[] {
  try {
    const value: unknown = JSON.parse(data);
    return Array.isArray(value) ? value.filter((p): p is string => typeof p === "string" && p !== "") : [];
  } catch {
    return [];
  }
}

export interface Drop {
  paths: string[];
  dest: string;
  copy: boolean;
}

// A drop of dragged paths on a folder: copy with Ctrl or Alt, otherwise move; nothing when
// nothing was dragged or a dragged path is the folder itself.
export function planDrop(
  paths: readonly string[],
  dest: string,
  keys: { ctrl: boolean; alt: boolean },
  platform: string,
): Drop | undefined {
  if (paths.length === 0 || paths.some((path) => samePath(path, dest, platform))) return undefined;
  return { paths: [...paths], dest, copy: keys.ctrl || keys.alt };
}
