// Asking across meetings: the answer panel and its state, for the title bar's search box.
export { AskPanel } from "./AskPanel";
export type { AskPanelProps } from "./AskPanel";
export { useAskMe } from "./use-ask-me";
export type { AskMe, AskView } from "./controller";
