// The hub's hint about a hidden assist bar: whether the bar is hidden (the flag the bar keeps
// in "app_bar_hidden", and the visibility events the back end sends) and the key of the
// toggle-window shortcut that brings it back, from the shortcut configuration.
import { disabledText, keyCaps, readShortcutConfig, shownKey } from "../assist-chat/key-caps";
import { hiddenKey } from "../assist/bar-visibility";
import { catalogue } from "../shortcuts/config";

export { hiddenKey };
export const toggleWindowId = "toggle_window";

export const isHiddenFlag = (stored: string | null): boolean => stored === "true";

// The hidden flag after a "toggle-window-visibility" payload (a boolean; anything else
// changes nothing) or "window-restored".
export const hiddenAfterToggle = (hidden: boolean, payload: unknown): boolean =>
  typeof payload === "boolean" ? payload : hidden;

const defaultToggleKey = catalogue.find((action) => action.id === toggleWindowId)?.defaultKey ?? "";

// The toggle-window key as the stored configuration has it; none when it is disabled.
export function toggleKey(storedShortcuts: string | null): string | undefined {
  const key = shownKey(readShortcutConfig(storedShortcuts), toggleWindowId, defaultToggleKey);
  return key === disabledText || key.trim() === "" ? undefined : key;
}

// The hint while the bar is hidden; none while it shows.
export function hiddenBarHint(hidden: boolean, key: string | undefined, macos: boolean): string | undefined {
  if (!hidden) return undefined;
  if (key === undefined) return "The assist bar is hidden.";
  return `The assist bar is hidden. Press ${keyCaps(key, macos).join(" + ")} to show it.`;
}
