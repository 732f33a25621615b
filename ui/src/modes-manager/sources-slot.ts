// The knowledge sources section of the mode editor, as the editor uses it: the attach
// menu's file count and upload state, attaching and creating files, and the section itself.
export { KnowledgeSources, maxModeFiles, useModeSources } from "../mode-sources";
export type { ModeSources } from "../mode-sources";
