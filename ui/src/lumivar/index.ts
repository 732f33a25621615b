// Lumivar in the assist panel: the tab's content and whether the tab is shown.
export { LumivarPanel } from "./LumivarPanel";
export { useLumivarEnabled } from "./use-lumivar-enabled";
export { isLumivarOn, lumivarEnabledEvent, lumivarEnabledKey } from "./enabled";
