// Lumivar in the assist panel: the tab's content and whether the tab is shown, the views
// that go only once the browser's page is hidden, the browser's pages and the agent tabs
// following the window's meeting from the window's start, the mode the agents use, the
// window event that opens the tab, and the chat's quick action that sends the meeting.
export { LumivarPanel } from "./LumivarPanel";
export { useLumivarEnabled } from "./use-lumivar-enabled";
export { useShownUntilPageHidden } from "./use-shown-until-page-hidden";
export { isLumivarOn, lumivarEnabledEvent, lumivarEnabledKey } from "./enabled";
export { followMeetingPages } from "./browser/window-browser";
export { lumivarMode, openLumivarEvent, windowAgents } from "./agents/window-agents";
export { QuickSendAction } from "./agents/SendButton";
