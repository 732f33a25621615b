// Capturing a new key combination on the shortcuts page: each key press in the window
// builds the combination ("ctrl", then "alt", then "shift", then the key), and the checks
// made before it is saved.
import { isValidKeyText, modifiers, moveWindowId } from "./config";

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface Capture {
  parts: string[];
  complete: boolean;
  message?: string;
}

export const emptyCapture: Capture = { parts: [], complete: false };

export const noModifierText = "Must include at least one modifier (Cmd/Ctrl/Alt/Shift)";
export const noKeyText = "Must include at least one modifier (Cmd/Ctrl/Alt/Shift) and one key";
export const arrowsAutomaticText = "Arrow keys are automatic for Move Window. Only set modifiers.";

const codeNames: Readonly<Record<string, string>> = {
  ArrowUp: "up",
  ArrowDown: "down",
  ArrowLeft: "left",
  ArrowRight: "right",
  Space: "space",
  Escape: "esc",
  Enter: "return",
  NumpadEnter: "return",
  Backspace: "backspace",
  Delete: "delete",
  Tab: "tab",
  BracketLeft: "bracketleft",
  BracketRight: "bracketright",
  Semicolon: "semicolon",
  Quote: "quote",
  Backquote: "grave",
  Backslash: "backslash",
  Slash: "slash",
  Comma: "comma",
  Period: "period",
  Minus: "minus",
  Equal: "equal",
  NumpadAdd: "plus",
};

const characterNames: Readonly<Record<string, string>> = {
  " ": "space",
  "[": "bracketleft",
  "]": "bracketright",
  ";": "semicolon",
  "'": "quote",
  "`": "grave",
  "\\": "backslash",
  "/": "slash",
  ",": "comma",
  ".": "period",
  "-": "minus",
  "=": "equal",
  "+": "plus",
};

// The key's part in a key text, from its position on the keyboard (so Shift does not change
// it), else from the character it types; undefined for modifier keys and keys with no name.
export function keyPart(press: Pick<KeyPress, "key" | "code">): string | undefined {
  const { code, key } = press;
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1]!.toLowerCase();
  const digit = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  if (digit) return digit[1];
  const fn = /^F([0-9]{1,2})$/.exec(code);
  if (fn && Number(fn[1]) >= 1 && Number(fn[1]) <= 12) return `f${fn[1]}`;
  if (codeNames[code] !== undefined) return codeNames[code];
  if (/^[a-z0-9]$/i.test(key)) return key.toLowerCase();
  return characterNames[key];
}

const arrows = new Set(["up", "down", "left", "right"]);

export function press(current: Capture, event: KeyPress, actionId: string, macos: boolean): Capture {
  const held: string[] = [];
  if (event.metaKey || event.ctrlKey) held.push(macos ? "cmd" : "ctrl");
  if (event.altKey) held.push("alt");
  if (event.shiftKey) held.push("shift");
  const key = keyPart(event);
  if (actionId === moveWindowId) {
    const message = key !== undefined && arrows.has(key) ? arrowsAutomaticText : undefined;
    if (held.length === 0) return { parts: [], complete: false, message: message ?? noModifierText };
    return { parts: held, complete: true, message };
  }
  if (key === undefined) {
    // Modifiers alone: shown while held, but they do not replace a combination already made.
    return current.complete ? current : { parts: held, complete: false };
  }
  if (held.length === 0) return { parts: [], complete: false, message: noKeyText };
  return { parts: [...held, key], complete: true };
}

export const keyText = (capture: Capture) => capture.parts.join("+");

// The checks made before the back end is asked; undefined when the combination may be sent.
export function localSaveProblem(actionId: string, parts: string[]): string | undefined {
  if (actionId === moveWindowId) {
    return parts.some((p) => modifiers.includes(p)) ? undefined : "Move Window needs at least one modifier";
  }
  // Modifiers alone are too few, however many: a shortcut needs its key.
  if (parts.length < 2 || parts.every((p) => modifiers.includes(p))) {
    return "Shortcut must have at least one modifier and one key";
  }
  if (!isValidKeyText(parts.join("+"))) return "Invalid shortcut combination";
  return undefined;
}
