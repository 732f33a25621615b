// Path text as the file browser shows and compares it. Paths come from the back end
// already canonical; these helpers only take them apart for display and compare two of
// them. Separators are "/" on every system but Windows.

export type Platform = string;

const isWindows = (platform: Platform): boolean => platform === "windows";

// Forward slashes, no trailing slash (the root keeps its own), and on Windows, where file
// names ignore letter case, lower case. Elsewhere names that differ in case are different
// items, so they stay different here.
export function pathKey(path: string, platform: Platform): string {
  let key = path.replaceAll("\\", "/");
  while (key.length > 1 && key.endsWith("/")) key = key.slice(0, -1);
  return isWindows(platform) ? key.toLowerCase() : key;
}

export const samePath = (a: string, b: string, platform: Platform): boolean =>
  pathKey(a, platform) === pathKey(b, platform);

// The last component, or the whole text for a root.
export function baseName(path: string): string {
  const trimmed = path.length > 1 ? path.replace(/[\\/]+$/, "") : path;
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  const name = cut < 0 ? trimmed : trimmed.slice(cut + 1);
  return name === "" ? path : name;
}

export interface Crumb {
  label: string;
  path: string;
}

// The folders from the root down to `path`: "/" first, then one per component.
export function crumbs(path: string): Crumb[] {
  if (!path.startsWith("/")) return [{ label: path, path }];
  const parts = path.split("/").filter((part) => part !== "");
  const trail: Crumb[] = [{ label: "/", path: "/" }];
  let at = "";
  for (const part of parts) {
    at = `${at}/${part}`;
    trail.push({ label: part, path: at });
  }
  return trail;
}

// The lower-case extension of a name: what follows its last full stop. A name that only
// begins with a full stop (".bashrc") has none.
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toLowerCase();
}

// The part of a name a rename field selects at first: everything before the extension, or
// the whole name for folders and names without one.
export function renameSelection(name: string, isDir: boolean): [number, number] {
  const dot = name.lastIndexOf(".");
  return [0, isDir || dot <= 0 ? name.length : dot];
}
