// The file browser's keyboard commands: which key press asks for what. Key presses while
// a file view is open are not the listing's; the second group only counts outside text
// fields, where the keys mean text editing.

export type KeyCommand =
  | { kind: "back" | "forward" | "up" | "address" | "search" | "refresh" | "new-folder" }
  | { kind: "escape" | "select-all" | "copy" | "cut" | "paste" | "rename" | "open" }
  | { kind: "delete"; permanent: boolean }
  | { kind: "move"; how: "up" | "down" | "home" | "end"; extend: boolean }
  | { kind: "type"; char: string };

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface KeyContext {
  platform: string;
  inTextField: boolean;
  viewOpen: boolean;
}

export function keyCommand(press: KeyPress, context: KeyContext): KeyCommand | undefined {
  // The Super key elsewhere than macOS belongs to the desktop.
  if (context.viewOpen || (press.metaKey && context.platform !== "macos")) return undefined;
  const { key, altKey: alt, shiftKey: shift } = press;
  // Ctrl, or Cmd on macOS.
  const mod = press.ctrlKey || (context.platform === "macos" && press.metaKey);
  const lower = key.toLowerCase();
  if (alt && !mod) {
    if (key === "ArrowLeft") return { kind: "back" };
    if (key === "ArrowRight") return { kind: "forward" };
    if (key === "ArrowUp") return { kind: "up" };
    if (lower === "d") return { kind: "address" };
  }
  if (!alt && !mod && !shift) {
    if (key === "F4") return { kind: "address" };
    if (key === "F3") return { kind: "search" };
    if (key === "F5") return { kind: "refresh" };
  }
  if (mod && !alt) {
    if (lower === "l" && !shift) return { kind: "address" };
    if (lower === "f" && !shift) return { kind: "search" };
    if (lower === "n" && shift) return { kind: "new-folder" };
  }
  if (context.inTextField) return undefined;
  if (mod && !alt && !shift) {
    if (lower === "a") return { kind: "select-all" };
    if (lower === "c") return { kind: "copy" };
    if (lower === "x") return { kind: "cut" };
    if (lower === "v") return { kind: "paste" };
    return undefined;
  }
  if (alt || mod) return undefined;
  switch (key) {
    case "Escape":
      return { kind: "escape" };
    case "F2":
      return { kind: "rename" };
    case "Delete":
      return { kind: "delete", permanent: shift };
    case "Enter":
      return { kind: "open" };
    case "Backspace":
      return { kind: "up" };
    case "ArrowUp":
      return { kind: "move", how: "up", extend: shift };
    case "ArrowDown":
      return { kind: "move", how: "down", extend: shift };
    case "Home":
      return { kind: "move", how: "home", extend: shift };
    case "End":
      return { kind: "move", how: "end", extend: shift };
  }
  if (Array.from(key).length === 1 && key !== " ") return { kind: "type", char: key };
  return undefined;
}
