// The rows the mode's knowledge sources are made of, read from the back end's answers:
// uploaded files (`list_mode_files`, `upload_mode_file`, `create_mode_markdown`) and
// connected folders (`list_mode_directories`, `connect_directory`), plus the file-name
// helpers the lists and the upload steps share.

export interface ModeFile {
  id: string;
  modeId: string;
  filename: string;
  mime: string;
  sizeBytes: number;
  charCount: number;
  // "parsing", "ready", "attached" (kept without extractable text) or "failed".
  status: string;
  errorMessage: string | null;
  createdAt: number;
}

export interface ModeDirectory {
  id: string;
  dirPath: string;
  fileCount: number;
  // Unix ms of the last sync; null before the first one (the back end answers 0 then).
  lastSyncedMs: number | null;
}

export const maxModeFiles = 10;

// The kinds a mode accepts, by extension (compared without case).
export const acceptedExtensions = ["pdf", "txt", "md", "docx", "xlsx", "pptx", "csv"] as const;

// Rows shown while their upload runs carry ids with this prefix.
export const pendingPrefix = "pending-";

const text = (value: unknown, fallback = ""): string => (typeof value === "string" ? value : fallback);
const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function readModeFile(value: unknown): ModeFile | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== "string" || v.id === "" || typeof v.filename !== "string") return undefined;
  return {
    id: v.id,
    modeId: text(v.modeId),
    filename: v.filename,
    mime: text(v.mime),
    sizeBytes: count(v.sizeBytes),
    charCount: count(v.charCount),
    status: text(v.status, "parsing"),
    errorMessage: typeof v.errorMessage === "string" ? v.errorMessage : null,
    createdAt: count(v.createdAt),
  };
}

export function readModeDirectory(value: unknown): ModeDirectory | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== "string" || v.id === "" || typeof v.dirPath !== "string") return undefined;
  const synced = count(v.lastSyncedMs);
  return { id: v.id, dirPath: v.dirPath, fileCount: count(v.fileCount), lastSyncedMs: synced > 0 ? synced : null };
}

// The readable rows of a list answer; undefined when the answer is not a list.
export function readList<T>(answer: unknown, read: (value: unknown) => T | undefined): T[] | undefined {
  if (!Array.isArray(answer)) return undefined;
  return (answer as unknown[]).flatMap((item) => {
    const row = read(item);
    return row === undefined ? [] : [row];
  });
}

// The last part of a path, with either separator; trailing separators are ignored.
export function baseName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  return trimmed.slice(cut + 1);
}

export function extensionOf(name: string): string {
  const base = baseName(name);
  const dot = base.lastIndexOf(".");
  return dot <= 0 ? "" : base.slice(dot + 1).toLowerCase();
}

export function isAcceptedPath(path: string): boolean {
  return (acceptedExtensions as readonly string[]).includes(extensionOf(path));
}

export const isPending = (file: ModeFile): boolean => file.id.startsWith(pendingPrefix);

// The row that stands for a file while its upload runs.
export function placeholderRow(modeId: string, filename: string, now: number): ModeFile {
  return {
    id: `${pendingPrefix}${filename}-${now}`,
    modeId,
    filename,
    mime: "",
    sizeBytes: 0,
    charCount: 0,
    status: "parsing",
    errorMessage: null,
    createdAt: now,
  };
}
