// A connected folder's indexing progress, built from its "directory-index-status-changed"
// events. Events can arrive out of order: the counts only grow, and the progress ends when
// every file is handled or the run reports its end.

export interface IndexProgress {
  indexed: number;
  total: number;
  currentFile: string | undefined;
}

export interface IndexEvent {
  directoryId: string;
  fileId: string;
  modeId: string;
  relativePath: string;
  currentFile: string | null;
  status: string;
  errorMessage: string | null;
  indexed: number;
  total: number;
}

// The statuses that end a run.
export const endStatuses: ReadonlySet<string> = new Set(["indexed", "indexed_with_errors", "index_failed"]);

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function readIndexEvent(payload: unknown): IndexEvent | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const p = payload as Record<string, unknown>;
  if (typeof p.directoryId !== "string" || typeof p.status !== "string") return undefined;
  const progress = (typeof p.progress === "object" && p.progress !== null ? p.progress : {}) as Record<string, unknown>;
  return {
    directoryId: p.directoryId,
    fileId: text(p.fileId),
    modeId: text(p.modeId),
    relativePath: text(p.relativePath),
    currentFile: typeof p.currentFile === "string" ? p.currentFile : null,
    status: p.status,
    errorMessage: typeof p.errorMessage === "string" ? p.errorMessage : null,
    indexed: count(progress.indexed),
    total: count(progress.total),
  };
}

// The folder's progress after the event; undefined once the run is over.
export function nextProgress(old: IndexProgress | undefined, event: IndexEvent): IndexProgress | undefined {
  if (endStatuses.has(event.status)) return undefined;
  const next: IndexProgress = {
    indexed: Math.max(old?.indexed ?? 0, event.indexed),
    total: Math.max(old?.total ?? 0, event.total),
    currentFile: event.currentFile ?? old?.currentFile,
  };
  return next.indexed < next.total ? next : undefined;
}

// The files a run that ended with errors did not index.
export const failedCount = (event: IndexEvent): number => Math.max(0, event.total - event.indexed);
