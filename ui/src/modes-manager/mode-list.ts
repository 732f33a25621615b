// The manager's list of modes: the typed fields it reads from a stored mode, the search over
// names, the prompt warning of a row, and the name rules shared by creating and templates.
import type { CustomMode } from "../state/modes";
import { maxPromptChars, overLimitBy } from "./prompt-limits";
import { splitPrompt } from "./prompt-parts";

const generalWord = "general";

export const modeNameOf = (mode: CustomMode): string => (typeof mode.name === "string" ? mode.name : "");
export const modePromptOf = (mode: CustomMode): string => (typeof mode.prompt === "string" ? mode.prompt : "");

// The row's label: the name, or the id of a mode without one.
export const modeLabel = (mode: CustomMode) => modeNameOf(mode).trim() || mode.id;

const key = (name: string) => name.trim().toLowerCase();

// What the list shows for a search text: General while the text is empty or part of the
// word "general", and the modes whose names contain the text, ignoring case.
export function searchModes(modes: readonly CustomMode[], query: string): { general: boolean; modes: CustomMode[] } {
  const q = key(query);
  return {
    general: generalWord.includes(q),
    modes: modes.filter((m) => modeNameOf(m).toLowerCase().includes(q)),
  };
}

// The tooltip of a row whose body is over the save limit, else undefined.
export function promptWarning(mode: CustomMode): string | undefined {
  const excess = overLimitBy(splitPrompt(modePromptOf(mode)).body.length);
  return excess > 0 ? `Prompt is ${excess} characters over the limit. Click to open and trim.` : undefined;
}

export const promptOverLimit = (body: string) => body.length > maxPromptChars;

// The mode whose name equals `name`, ignoring case and surrounding spaces.
export const modeNamed = (modes: readonly CustomMode[], name: string) =>
  modes.find((m) => key(modeNameOf(m)) === key(name));

// A new mode may not be called "general" nor take another mode's name.
export const nameTaken = (modes: readonly CustomMode[], name: string) =>
  key(name) === generalWord || modeNamed(modes, name) !== undefined;

// "custom_" and the creation time, moved on a millisecond while another mode has that id.
export function newModeId(modes: readonly CustomMode[], nowMs: number): string {
  let ms = nowMs;
  while (modes.some((m) => m.id === `custom_${ms}`)) ms++;
  return `custom_${ms}`;
}
