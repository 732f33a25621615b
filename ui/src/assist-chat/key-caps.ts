// The quick actions' keys: the key caps the empty chat lists (or "Disabled"), and whether a
// key press in the window is one of the bound shortcuts. "cmd", "ctrl" and "meta" all stand
// for the platform's modifier.
import { defaultConfig, keyParts, readConfig, type ShortcutConfig } from "../shortcuts/config";
import { keyPart, type KeyPress } from "../shortcuts/capture";

export const disabledText = "Disabled";

// The stored shortcut configuration laid over the defaults, as the shortcuts are registered;
// the defaults when none is stored, null when what is stored cannot be read.
export function readShortcutConfig(text: string | null): ShortcutConfig | null {
  const defaults = defaultConfig();
  if (text === null) return defaults;
  let stored: ShortcutConfig | undefined;
  try {
    stored = readConfig(JSON.parse(text));
  } catch {
    return null;
  }
  if (stored === undefined) return null;
  return { bindings: { ...defaults.bindings, ...stored.bindings }, customActions: stored.customActions };
}

// The key an action shows: "Disabled" for a disabled binding, the fallback key for a missing
// binding, a binding without a key, or a configuration that cannot be read.
export function shownKey(config: ShortcutConfig | null, actionId: string, fallbackKey: string): string {
  const binding = config?.bindings[actionId];
  if (binding === undefined) return fallbackKey;
  if (!binding.enabled) return disabledText;
  return binding.key.trim() === "" ? fallbackKey : binding.key;
}

const platformModifiers = new Set(["cmd", "ctrl", "meta"]);
const macSymbols: Readonly<Record<string, string>> = { cmd: "⌘", meta: "⌘", ctrl: "⌃", shift: "⇧", alt: "⌥" };
const words: Readonly<Record<string, string>> = { cmd: "Ctrl", meta: "Ctrl", ctrl: "Ctrl", shift: "Shift", alt: "Alt" };
const named: Readonly<Record<string, string>> = {
  backslash: "\\",
  slash: "/",
  up: "↑",
  down: "↓",
  left: "←",
  right: "→",
};

// "ctrl+shift+a" as key caps: ["⌃", "⇧", "A"] on macOS, ["Ctrl", "Shift", "A"] elsewhere.
export function keyCaps(key: string, macos: boolean): string[] {
  return keyParts(key.toLowerCase()).map((part) => {
    if (macos && macSymbols[part] !== undefined) return macSymbols[part];
    if (!macos && words[part] !== undefined) return words[part];
    if (named[part] !== undefined) return named[part];
    if (part.length === 1) return part.toUpperCase();
    return part[0]!.toUpperCase() + part.slice(1);
  });
}

const sameKey = (a: string, b: string) => {
  const canonical = (k: string) => (k === "enter" ? "return" : k === "escape" ? "esc" : k);
  return canonical(a) === canonical(b);
};

// Whether a key press is the key text, with exactly its modifiers.
export function matchesKey(event: KeyPress, key: string): boolean {
  const parts = keyParts(key.toLowerCase());
  const wanted = { platform: false, alt: false, shift: false };
  const keys: string[] = [];
  for (const part of parts) {
    if (platformModifiers.has(part)) wanted.platform = true;
    else if (part === "alt") wanted.alt = true;
    else if (part === "shift") wanted.shift = true;
    else keys.push(part);
  }
  if (keys.length !== 1) return false;
  if (wanted.platform !== (event.ctrlKey || event.metaKey)) return false;
  if (wanted.alt !== event.altKey || wanted.shift !== event.shiftKey) return false;
  const pressed = keyPart(event);
  return pressed !== undefined && sameKey(pressed, keys[0] ?? "");
}

// The enabled bindings with a key among `actionIds`.
export function activeBindings(
  config: ShortcutConfig | null,
  actionIds: readonly string[],
): { actionId: string; key: string }[] {
  if (config === null) return [];
  return actionIds.flatMap((actionId) => {
    const binding = config.bindings[actionId];
    return binding?.enabled === true && binding.key.trim() !== "" ? [{ actionId, key: binding.key }] : [];
  });
}
