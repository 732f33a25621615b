// The selected entries of a listing: a set of paths kept in the listing's order, the
// anchor that range selections start from, and the focused entry that arrow keys and
// type-ahead move.

export interface Selection {
  paths: readonly string[];
  anchor: string | null;
  focus: string | null;
}

export const emptySelection: Selection = { paths: [], anchor: null, focus: null };

export interface ClickKeys {
  // Ctrl, or Cmd on macOS.
  toggle: boolean;
  range: boolean;
}

export const only = (path: string): Selection => ({ paths: [path], anchor: path, focus: path });

function inOrder(order: readonly string[], paths: Iterable<string>): string[] {
  const wanted = new Set(paths);
  return order.filter((path) => wanted.has(path));
}

function range(order: readonly string[], from: string, to: string): string[] {
  const a = order.indexOf(from);
  const b = order.indexOf(to);
  if (a < 0 || b < 0) return [to];
  return order.slice(Math.min(a, b), Math.max(a, b) + 1);
}

// A click on `path`: alone selects it; with the toggle key flips it; with Shift selects
// the range from the anchor (added to the selection when the toggle key is held too).
export function click(selection: Selection, order: readonly string[], path: string, keys: ClickKeys): Selection {
  if (keys.range && selection.anchor !== null && order.includes(selection.anchor)) {
    const span = range(order, selection.anchor, path);
    const paths = keys.toggle ? inOrder(order, [...selection.paths, ...span]) : span;
    return { paths, anchor: selection.anchor, focus: path };
  }
  if (keys.toggle) {
    const has = selection.paths.includes(path);
    const paths = has ? selection.paths.filter((p) => p !== path) : inOrder(order, [...selection.paths, path]);
    return { paths, anchor: path, focus: path };
  }
  return only(path);
}

export const selectAll = (order: readonly string[]): Selection => ({
  paths: [...order],
  anchor: order[0] ?? null,
  focus: order[0] ?? null,
});

export type Move = "up" | "down" | "home" | "end";

// Arrow keys, Home and End: the focus moves and becomes the selection, or with Shift the
// range from the anchor to it.
export function move(selection: Selection, order: readonly string[], how: Move, extend: boolean): Selection {
  if (order.length === 0) return selection;
  const at = selection.focus === null ? -1 : order.indexOf(selection.focus);
  let next: number;
  if (how === "home") next = 0;
  else if (how === "end") next = order.length - 1;
  else if (at < 0) next = how === "down" ? 0 : order.length - 1;
  else next = Math.min(Math.max(at + (how === "down" ? 1 : -1), 0), order.length - 1);
  const target = order[next] as string;
  if (extend && selection.anchor !== null && order.includes(selection.anchor)) {
    return { paths: range(order, selection.anchor, target), anchor: selection.anchor, focus: target };
  }
  return only(target);
}

// The selection after the listing changed: paths that are gone are dropped.
export function keepExisting(selection: Selection, order: readonly string[]): Selection {
  const present = new Set(order);
  const keep = (path: string | null) => (path !== null && present.has(path) ? path : null);
  return {
    paths: selection.paths.filter((p) => present.has(p)),
    anchor: keep(selection.anchor),
    focus: keep(selection.focus),
  };
}
