// Whether Lumivar is on: the local-storage setting "lumivar_enabled", where anything but
// "false" means on. Other windows' changes arrive as storage events; a change in this
// window is announced with the window event "brisvale:lumivar-enabled".
import type { SettingsStore } from "../shell/settings-store";

export const lumivarEnabledKey = "lumivar_enabled";
export const lumivarEnabledEvent = "brisvale:lumivar-enabled";

export const isLumivarOn = (stored: string | null): boolean => stored !== "false";

// Switches Lumivar on or off and tells this window's readers; the storage event tells the
// other windows. The event's detail is the new value.
export function setLumivarEnabled(store: SettingsStore, on: boolean, target: EventTarget = window): void {
  store.set(lumivarEnabledKey, on ? "true" : "false");
  target.dispatchEvent(new CustomEvent<boolean>(lumivarEnabledEvent, { detail: on }));
}
