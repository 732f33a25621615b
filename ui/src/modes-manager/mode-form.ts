// The editor's form and what it decides: which mode is edited, the form made from a mode,
// whether the form differs from what is saved, whether it may be saved, and the modes list
// after saving it.
import type { CustomMode } from "../state/modes";
import { modeNameOf, modePromptOf, nameTaken, newModeId } from "./mode-list";
import type { NoteSection } from "./note-sections";
import { freshDefaultSections, sameSections } from "./note-sections";
import { maxPromptChars } from "./prompt-limits";
import { joinPrompt, splitPrompt } from "./prompt-parts";

export type Editing = { kind: "none" } | { kind: "builtin" } | { kind: "new" } | { kind: "existing"; id: string };

export interface ModeForm {
  name: string;
  heading: string | null;
  body: string;
  noteSections: NoteSection[];
}

export const blankForm = (): ModeForm => ({ name: "", heading: null, body: "", noteSections: freshDefaultSections() });

export function formOf(mode: CustomMode, noteSections: readonly NoteSection[]): ModeForm {
  return { name: modeNameOf(mode), ...splitPrompt(modePromptOf(mode)), noteSections: [...noteSections] };
}

export const formPrompt = (form: ModeForm) => joinPrompt(form);

// What the form is compared with: the saved mode, or nothing for a mode not saved yet.
export interface SavedMode {
  name: string;
  prompt: string;
  noteSections: readonly NoteSection[];
}

export function isDirty(form: ModeForm, saved: SavedMode | undefined): boolean {
  if (saved === undefined) return form.name.trim() !== "" || formPrompt(form) !== "";
  return (
    form.name.trim() !== saved.name.trim() ||
    formPrompt(form) !== saved.prompt ||
    !sameSections(form.noteSections, saved.noteSections)
  );
}

export const canSave = (form: ModeForm, dirty: boolean) =>
  dirty && form.body.length <= maxPromptChars && form.name.trim() !== "";

export type SaveRefusal = { kind: "too-long"; length: number } | { kind: "unnamed" } | { kind: "exists"; name: string };

// Why the form cannot be saved: a body over the limit, a blank name, or, for a new mode, a
// name that General or another mode has.
export function saveRefusal(form: ModeForm, isNew: boolean, modes: readonly CustomMode[]): SaveRefusal | undefined {
  if (form.body.length > maxPromptChars) return { kind: "too-long", length: form.body.length };
  const name = form.name.trim();
  if (name === "") return { kind: "unnamed" };
  if (isNew && nameTaken(modes, name)) return { kind: "exists", name };
  return undefined;
}

// The list with the mode's name and prompt replaced; a mode that is not in the list (its
// first save failed) is added at the end.
export function withSavedForm(modes: readonly CustomMode[], id: string, form: ModeForm, nowMs: number): CustomMode[] {
  const fields = { name: form.name.trim(), prompt: formPrompt(form) };
  if (!modes.some((m) => m.id === id)) return [...modes, { id, ...fields, createdAt: nowMs }];
  return modes.map((m) => (m.id === id ? { ...m, ...fields } : m));
}

// A new mode made from the form, and the list with it at the end.
export function withNewMode(
  modes: readonly CustomMode[],
  form: ModeForm,
  nowMs: number,
): { mode: CustomMode; modes: CustomMode[] } {
  const mode: CustomMode = {
    id: newModeId(modes, nowMs),
    name: form.name.trim(),
    prompt: formPrompt(form),
    createdAt: nowMs,
  };
  return { mode, modes: [...modes, mode] };
}
