// Whether Lumivar is on: the local-storage setting "lumivar_enabled", where anything but
// "false" means on. Other windows' changes arrive as storage events; a change in this
// window is announced with the window event "brisvale:lumivar-enabled".
export const lumivarEnabledKey = "lumivar_enabled";
export const lumivarEnabledEvent = "brisvale:lumivar-enabled";

export const isLumivarOn = (stored: string | null): boolean => stored !== "false";
