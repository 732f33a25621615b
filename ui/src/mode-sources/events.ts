// The back end's events about a mode's sources, read from their payloads: a stored file's
// ingest status and a connected folder's sync. (Folder indexing progress is read in
// folder-progress.ts.)

export const fileStatusEvent = "mode-file-status-changed";
export const indexStatusEvent = "directory-index-status-changed";
export const syncUpdatedEvent = "directory-sync-updated";

export interface FileStatusEvent {
  fileId: string;
  modeId: string;
  status: string;
  charCount: number;
  errorMessage: string | null;
}

export function readFileStatusEvent(payload: unknown): FileStatusEvent | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const p = payload as Record<string, unknown>;
  if (typeof p.fileId !== "string" || typeof p.modeId !== "string" || typeof p.status !== "string") return undefined;
  return {
    fileId: p.fileId,
    modeId: p.modeId,
    status: p.status,
    charCount: typeof p.charCount === "number" && Number.isFinite(p.charCount) ? p.charCount : 0,
    errorMessage: typeof p.errorMessage === "string" ? p.errorMessage : null,
  };
}

// The mode whose folders changed; undefined when the payload is not one.
export function readSyncModeId(payload: unknown): string | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const modeId = (payload as Record<string, unknown>).modeId;
  return typeof modeId === "string" ? modeId : undefined;
}
