// Copy and paste keys in a terminal. On macOS Command+C copies the selection and Command+V
// pastes. Elsewhere Ctrl+C is also the interrupt key of the program in the tab, so it
// copies only with Shift held or while text is selected; Ctrl+V and Shift+Insert paste.
// A right click copies the selection, or pastes when nothing is selected.

export interface KeyInput {
  type: string;
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export type ClipboardKey = "copy" | "paste" | undefined;

export function clipboardKey(event: KeyInput, platform: string, hasSelection: boolean): ClipboardKey {
  if (event.type !== "keydown" || event.altKey) return undefined;
  const key = event.key.toLowerCase();
  if (platform === "macos") {
    if (!event.metaKey || event.ctrlKey) return undefined;
    if (key === "c" && hasSelection) return "copy";
    if (key === "v") return "paste";
    return undefined;
  }
  if (event.key === "Insert" && event.shiftKey && !event.ctrlKey && !event.metaKey) return "paste";
  if (!event.ctrlKey || event.metaKey) return undefined;
  if (key === "c" && (event.shiftKey || hasSelection)) return "copy";
  if (key === "v") return "paste";
  return undefined;
}

export const rightClickAction = (hasSelection: boolean): "copy" | "paste" => (hasSelection ? "copy" : "paste");
