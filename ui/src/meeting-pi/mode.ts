// The mode as the journal sees it: the prompt text recorded for it and the version that
// tells a real change from a repeated update.
export const noModePrompt = "(none)";
export const generalModeId = "general";

export const modePromptContent = (modePrompt: string): string => modePrompt.trim() || noModePrompt;

export const modeVersion = (modeId: string, modePrompt: string): string =>
  JSON.stringify([modeId, modePromptContent(modePrompt)]);

// No mode or the General mode: there are no sources to prepare.
export const hasSources = (modeId: string): boolean => modeId.trim() !== "" && modeId !== generalModeId;
