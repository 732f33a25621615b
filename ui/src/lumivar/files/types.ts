// The records the back end's file-browser commands answer, and readers that turn an
// answer into them. A reader keeps what has the right shape and drops the rest: a
// malformed entry is left out of a listing rather than breaking the whole screen.

export interface FsEntry {
  name: string;
  path: string;
  isDir: boolean;
  hidden: boolean;
  sizeBytes: number | null;
  modifiedMs: number | null;
  typeName: string;
  iconKey: string;
}

export type IconMap = Readonly<Record<string, string>>;

export interface FsListing {
  path: string;
  parent: string | null;
  entries: FsEntry[];
  icons: IconMap;
  truncated: boolean;
}

export interface Place {
  label: string;
  path: string;
  icon: string | null;
}

export interface Drive {
  label: string;
  path: string;
  letter: string;
  icon: string | null;
  totalBytes: number | null;
  freeBytes: number | null;
}

export interface FsHome {
  places: Place[];
  drives: Drive[];
}

export type Preview =
  | { kind: "image"; dataUrl: string }
  | { kind: "text"; text: string; truncated: boolean }
  | { kind: "none"; reason: string };

export type OpenResult =
  { kind: "folder"; path: string } | { kind: "view"; path: string } | { kind: "other"; reason: string };

export type SearchMessage =
  { type: "batch"; entries: FsEntry[]; icons: IconMap } | { type: "done"; truncated: boolean };

export interface ClipboardFiles {
  paths: string[];
  cut: boolean;
}

type Fields = Record<string, unknown>;

const isFields = (value: unknown): value is Fields =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);
const count = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

export function readEntry(value: unknown): FsEntry | undefined {
  if (!isFields(value)) return undefined;
  const name = text(value.name);
  const path = text(value.path);
  if (name === undefined || path === undefined || typeof value.isDir !== "boolean") return undefined;
  return {
    name,
    path,
    isDir: value.isDir,
    hidden: value.hidden === true,
    sizeBytes: value.isDir ? null : count(value.sizeBytes),
    modifiedMs: count(value.modifiedMs),
    typeName: text(value.typeName) ?? "",
    iconKey: text(value.iconKey) ?? "",
  };
}

function readEntries(value: unknown): FsEntry[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((item) => {
    const entry = readEntry(item);
    return entry === undefined ? [] : [entry];
  });
}

export function readIcons(value: unknown): IconMap {
  if (!isFields(value)) return {};
  const icons: Record<string, string> = {};
  for (const [key, source] of Object.entries(value)) if (typeof source === "string") icons[key] = source;
  return icons;
}

export function readListing(value: unknown): FsListing | undefined {
  if (!isFields(value)) return undefined;
  const path = text(value.path);
  if (path === undefined) return undefined;
  return {
    path,
    parent: text(value.parent) ?? null,
    entries: readEntries(value.entries),
    icons: readIcons(value.icons),
    truncated: value.truncated === true,
  };
}

export function readHome(value: unknown): FsHome {
  const fields = isFields(value) ? value : {};
  const places = Array.isArray(fields.places) ? fields.places : [];
  const drives = Array.isArray(fields.drives) ? fields.drives : [];
  return {
    places: places.flatMap((item: unknown) => {
      if (!isFields(item)) return [];
      // The back end names a place's label `name`; `label` is accepted as well.
      const label = text(item.label) ?? text(item.name);
      const path = text(item.path);
      return label === undefined || path === undefined ? [] : [{ label, path, icon: text(item.icon) ?? null }];
    }),
    drives: drives.flatMap((item: unknown) => {
      if (!isFields(item)) return [];
      const label = text(item.label);
      const path = text(item.path);
      if (label === undefined || path === undefined) return [];
      return [
        {
          label,
          path,
          letter: text(item.letter) ?? "",
          icon: text(item.icon) ?? null,
          totalBytes: count(item.totalBytes),
          freeBytes: count(item.freeBytes),
        },
      ];
    }),
  };
}

export function readPreview(value: unknown): Preview {
  if (isFields(value)) {
    if (value.kind === "image") {
      const dataUrl = text(value.data_url);
      if (dataUrl !== undefined) return { kind: "image", dataUrl };
    }
    if (value.kind === "text") {
      return { kind: "text", text: text(value.text) ?? "", truncated: value.truncated === true };
    }
    if (value.kind === "none") return { kind: "none", reason: text(value.reason) ?? "" };
  }
  return { kind: "none", reason: "" };
}

export function readOpenResult(value: unknown): OpenResult {
  if (isFields(value)) {
    const path = text(value.path);
    if ((value.kind === "folder" || value.kind === "view") && path !== undefined) return { kind: value.kind, path };
    return { kind: "other", reason: text(value.reason) ?? "" };
  }
  return { kind: "other", reason: "" };
}

export function readSearchMessage(value: unknown): SearchMessage | undefined {
  if (!isFields(value)) return undefined;
  if (value.type === "batch")
    return { type: "batch", entries: readEntries(value.entries), icons: readIcons(value.icons) };
  if (value.type === "done") return { type: "done", truncated: value.truncated === true };
  return undefined;
}

export function readClipboard(value: unknown): ClipboardFiles {
  if (!isFields(value) || !Array.isArray(value.paths)) return { paths: [], cut: false };
  return { paths: value.paths.filter((p): p is string => typeof p === "string"), cut: value.cut === true };
}
