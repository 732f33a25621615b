// Lumivar in the assist panel: the tab's content and whether the tab is shown, the views
// that go only once the browser's page is hidden, and the browser's pages following the
// window's meeting from the window's start.
export { LumivarPanel } from "./LumivarPanel";
export { useLumivarEnabled } from "./use-lumivar-enabled";
export { useShownUntilPageHidden } from "./use-shown-until-page-hidden";
export { isLumivarOn, lumivarEnabledEvent, lumivarEnabledKey } from "./enabled";
export { followMeetingPages } from "./browser/window-browser";
