// The global shortcuts as the interface keeps them: the catalogue of built-in actions with
// their default keys, the configuration stored under "shortcuts" (and sent to the back
// end, which registers it), its normalisation, key texts and conflicts.
import type { SettingsStore } from "../shell/settings-store";

export const storageKey = "shortcuts";
export const moveWindowId = "move_window";

export interface ShortcutAction {
  id: string;
  name: string;
  description: string;
  defaultKey: string;
}

export interface ShortcutBinding {
  action: string;
  key: string;
  enabled: boolean;
}

export interface ShortcutConfig {
  bindings: Record<string, ShortcutBinding>;
  customActions: ShortcutAction[];
}

// Control with Alt: Control alone, or with Shift, is taken by everyday editing and browser
// keys on Linux (reload, find, word moves), which a global grab would steal from every
// other program. Moving the window adds Shift, because window managers commonly bind
// Control+Alt with the arrow keys to switching workspaces.
export const catalogue: readonly ShortcutAction[] = [
  {
    id: "toggle_window",
    name: "Toggle Window",
    description: "Show/Hide the main window",
    defaultKey: "ctrl+alt+backslash",
  },
  {
    id: moveWindowId,
    name: "Move Window",
    description: "Move overlay with arrow keys (hold to move continuously)",
    defaultKey: "ctrl+alt+shift",
  },
  { id: "system_audio", name: "Start Meeting", description: "Toggle start meeting", defaultKey: "ctrl+alt+m" },
  {
    id: "clear_chat",
    name: "Clear Chat",
    description: "Clear the assist-bar chat (input, response, attachments)",
    defaultKey: "ctrl+alt+r",
  },
  { id: "assist", name: "Assist", description: "Draft what to say next (live meeting)", defaultKey: "ctrl+alt+a" },
  {
    id: "what-to-say",
    name: "What to Say",
    description: "Generate the exact next line to say (live meeting)",
    defaultKey: "ctrl+alt+s",
  },
  {
    id: "followup",
    name: "Follow-up",
    description: "Suggest a follow-up question (live meeting)",
    defaultKey: "ctrl+alt+f",
  },
  { id: "recap", name: "Recap", description: "Recap the conversation so far (live meeting)", defaultKey: "ctrl+alt+e" },
];

// Actions of earlier versions that are no longer offered; dropped on every load and save.
export const removedIds: ReadonlySet<string> = new Set([
  "focus_input",
  "audio_recording",
  "screenshot",
  "toggle_dashboard",
]);

export function defaultConfig(): ShortcutConfig {
  const bindings: Record<string, ShortcutBinding> = {};
  for (const action of catalogue) bindings[action.id] = { action: action.id, key: action.defaultKey, enabled: true };
  return { bindings, customActions: [] };
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function readBinding(id: string, value: unknown): ShortcutBinding | undefined {
  if (!isObject(value) || typeof value.key !== "string") return undefined;
  return {
    action: typeof value.action === "string" ? value.action : id,
    key: value.key,
    enabled: typeof value.enabled === "boolean" ? value.enabled : true,
  };
}

function readCustomAction(value: unknown): ShortcutAction | undefined {
  if (!isObject(value) || typeof value.id !== "string" || value.id === "") return undefined;
  const text = (field: unknown) => (typeof field === "string" ? field : "");
  return {
    id: value.id,
    name: text(value.name) || value.id,
    description: text(value.description),
    defaultKey: text(value.defaultKey),
  };
}

// Reads a configuration as the back end or the store holds it; fields of the wrong type are
// skipped, so one bad binding does not lose the others.
export function readConfig(value: unknown): ShortcutConfig | undefined {
  if (!isObject(value) || !isObject(value.bindings)) return undefined;
  const bindings: Record<string, ShortcutBinding> = {};
  for (const [id, raw] of Object.entries(value.bindings)) {
    const binding = readBinding(id, raw);
    if (binding !== undefined) bindings[id] = binding;
  }
  const customActions = Array.isArray(value.customActions)
    ? value.customActions.flatMap((raw) => readCustomAction(raw) ?? [])
    : [];
  return { bindings, customActions };
}

export function normalise(config: ShortcutConfig): ShortcutConfig {
  const bindings: Record<string, ShortcutBinding> = {};
  for (const [id, binding] of Object.entries(config.bindings)) if (!removedIds.has(id)) bindings[id] = binding;
  return { bindings, customActions: config.customActions.filter((a) => !removedIds.has(a.id)) };
}

// The stored configuration laid over the defaults (stored values win). Nothing stored gives
// the defaults; unreadable content gives them too, and is logged.
export function loadConfig(store: SettingsStore, log: (line: string, detail?: unknown) => void): ShortcutConfig {
  const text = store.get(storageKey);
  const defaults = defaultConfig();
  if (text === null) return defaults;
  let stored: ShortcutConfig | undefined;
  try {
    stored = readConfig(JSON.parse(text));
  } catch (e) {
    log("Failed to get shortcuts config:", e);
    return defaults;
  }
  if (stored === undefined) {
    log("Failed to get shortcuts config:", "not a shortcut configuration");
    return defaults;
  }
  return normalise({ bindings: { ...defaults.bindings, ...stored.bindings }, customActions: stored.customActions });
}

export function saveConfig(store: SettingsStore, config: ShortcutConfig): void {
  store.set(storageKey, JSON.stringify(normalise(config)));
}

// Built-in actions (without the removed ones) followed by the custom actions.
export function listedActions(config: ShortcutConfig): ShortcutAction[] {
  return [...catalogue.filter((a) => !removedIds.has(a.id)), ...config.customActions];
}

export const modifiers: readonly string[] = ["cmd", "ctrl", "alt", "shift"];
const namedKeys = [
  "space",
  "return",
  "enter",
  "tab",
  "backspace",
  "delete",
  "esc",
  "escape",
  "up",
  "down",
  "left",
  "right",
  "backslash",
  "slash",
  "comma",
  "period",
  "minus",
  "equal",
  "plus",
  "bracketleft",
  "bracketright",
  "semicolon",
  "quote",
  "grave",
];
const knownKeys: ReadonlySet<string> = new Set([
  ..."abcdefghijklmnopqrstuvwxyz0123456789".split(""),
  ...Array.from({ length: 12 }, (_, i) => `f${i + 1}`),
  ...namedKeys,
]);

export const keyParts = (key: string): string[] => key.split("+").filter((part) => part !== "");

// At least two parts, at least one modifier, and only known parts.
export function isValidKeyText(key: string): boolean {
  const parts = keyParts(key.toLowerCase());
  if (parts.length < 2 || !parts.some((p) => modifiers.includes(p))) return false;
  return parts.every((p) => modifiers.includes(p) || knownKeys.has(p));
}

const capitalise = (part: string) => (part === "" ? part : part[0]!.toUpperCase() + part.slice(1));

// "ctrl+alt+m" shows as "Ctrl+Alt+M"; Move Window names its arrow keys too.
export function displayKey(id: string, key: string): string {
  const text = keyParts(key).map(capitalise).join("+");
  return id === moveWindowId ? `${text} + (← ↑ ↓ →)` : text;
}

// The names of the other enabled actions (outside the removed ids) bound to `key`.
export function conflictsOf(config: ShortcutConfig, id: string, key: string): string[] {
  const wanted = key.toLowerCase();
  const names = new Map(listedActions(config).map((a) => [a.id, a.name]));
  return Object.entries(config.bindings)
    .filter(([other, b]) => other !== id && !removedIds.has(other) && b.enabled && b.key.toLowerCase() === wanted)
    .map(([other]) => names.get(other) ?? other);
}

export const conflictText = (key: string, names: string[]) =>
  `Shortcut "${key}" is already used by: ${names.join(", ")}`;
