// A mode's knowledge sources in the modes manager: useModeSources keeps the edited mode's
// files and folders, KnowledgeSources shows the section with its dialogs. The manager
// uses fileCount, uploading, attachFiles and createFile; the rest is the section's own.
export { maxModeFiles } from "./rows";
export type { ModeSources } from "./sources-api";
export { useModeSources } from "./use-mode-sources";
export { KnowledgeSources } from "./KnowledgeSources";
