// The assist chat for the assist bar: the panel, the hook that attaches the window's chat,
// the window events that open the panel, and the start-up clearing of kept chats.
export { AssistPanel } from "./AssistPanel";
export { useAssistChat } from "./use-assist-chat";
export { focusComposerEvent, revealChatEvent, setTabEvent } from "./window-chat";
export { clearChatSessionKeys } from "./snapshot";
