// The context menus of the listing: where one opens and what it offers.

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// Room kept for the menu, so it opens inside the list: its width, and its height with and
// without an entry under the pointer.
const menuWidth = 200;
const entryMenuHeight = 300;
const spaceMenuHeight = 220;

// The menu's top-left corner inside the list, at the pointer but never closer to the
// list's right and bottom edges than the menu needs.
export function placeMenu(pointer: Point, list: Box, onEntry: boolean): Point {
  const height = onEntry ? entryMenuHeight : spaceMenuHeight;
  const x = Math.min(pointer.x - list.left, list.width - menuWidth);
  const y = Math.min(pointer.y - list.top, list.height - height);
  return { x: Math.max(0, x), y: Math.max(0, y) };
}

export type MenuAction =
  | "refresh"
  | "paste"
  | "new-folder"
  | "new-text"
  | "copy-path"
  | "open"
  | "open-outside"
  | "cut"
  | "copy"
  | "paste-into"
  | "rename"
  | "delete"
  | "open-terminal";

export interface MenuItem {
  action: MenuAction;
  label: string;
  shortcut?: string;
  enabled: boolean;
  danger?: boolean;
}

export interface MenuContext {
  // Paths the menu acts on; empty for the menu of empty space.
  targets: readonly string[];
  // The one target is a folder.
  folderTarget: boolean;
  clipboardHasPaths: boolean;
  searching: boolean;
  atHome: boolean;
  // Terminal tabs are hosted beside the file browser.
  terminals: boolean;
}

// The items of the menu. "Open in terminal" is offered only where terminal tabs are hosted.
export function menuItems(context: MenuContext): MenuItem[] {
  const canPaste = context.clipboardHasPaths && !context.searching;
  if (context.targets.length === 0) {
    const inFolder = !context.atHome && !context.searching;
    return [
      { action: "refresh", label: "Refresh", shortcut: "F5", enabled: true },
      { action: "paste", label: "Paste", shortcut: "Ctrl+V", enabled: canPaste && !context.atHome },
      { action: "new-folder", label: "New folder", shortcut: "Ctrl+Shift+N", enabled: inFolder },
      { action: "new-text", label: "New text document", enabled: inFolder },
      ...(context.terminals
        ? [{ action: "open-terminal" as const, label: "Open in terminal", enabled: !context.atHome }]
        : []),
      { action: "copy-path", label: "Copy path", enabled: !context.atHome },
    ];
  }
  const several = context.targets.length > 1;
  const items: MenuItem[] = [
    { action: "open", label: "Open", shortcut: "Enter", enabled: !several },
    { action: "open-outside", label: "Open outside Brisvale", enabled: !several },
    { action: "cut", label: "Cut", shortcut: "Ctrl+X", enabled: true },
    { action: "copy", label: "Copy", shortcut: "Ctrl+C", enabled: true },
  ];
  if (context.folderTarget && !several) {
    items.push({ action: "paste-into", label: "Paste into folder", enabled: context.clipboardHasPaths });
  }
  items.push(
    { action: "copy-path", label: several ? "Copy paths" : "Copy path", enabled: true },
    { action: "rename", label: "Rename", shortcut: "F2", enabled: !several },
    { action: "delete", label: "Delete", shortcut: "Del", enabled: true, danger: true },
  );
  if (context.terminals && context.folderTarget && !several) {
    items.push({ action: "open-terminal", label: "Open in terminal", enabled: true });
  }
  return items;
}
