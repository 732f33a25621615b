// Which of a list of paths an upload batch sends: duplicates and files the mode already
// has are skipped, and no more than the mode has room for. Dropped files first pass
// dropSelection, which keeps the accepted kinds.
import { baseName, isAcceptedPath, maxModeFiles } from "./rows";

export interface UploadPlan {
  // In the order given.
  upload: string[];
  // Paths skipped because a file of that name (ignoring case) is attached.
  skipped: number;
  // "full": nothing fits; a number: only that many of the rest fit.
  limit: "full" | number | undefined;
}

export function planUpload(paths: readonly string[], attachedNames: readonly string[], fileCount: number): UploadPlan {
  const seen = new Set<string>();
  const unique = paths.filter((path) => {
    const key = path.toLowerCase();
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  const attached = new Set(attachedNames.map((name) => name.toLowerCase()));
  const fresh = unique.filter((path) => !attached.has(baseName(path).toLowerCase()));
  const skipped = unique.length - fresh.length;
  const room = Math.max(0, maxModeFiles - fileCount);
  if (fresh.length === 0) return { upload: [], skipped, limit: undefined };
  if (room === 0) return { upload: [], skipped, limit: "full" };
  if (fresh.length > room) return { upload: fresh.slice(0, room), skipped, limit: room };
  return { upload: fresh, skipped, limit: undefined };
}

export interface DropSelection {
  paths: string[];
  // Dropped files of an accepted kind whose exact name is attached.
  skipped: number;
}

export function dropSelection(paths: readonly string[], attachedNames: readonly string[]): DropSelection {
  const accepted = [...new Set(paths)].filter(isAcceptedPath);
  const attached = new Set(attachedNames);
  const fresh = accepted.filter((path) => !attached.has(baseName(path)));
  return { paths: fresh, skipped: accepted.length - fresh.length };
}
