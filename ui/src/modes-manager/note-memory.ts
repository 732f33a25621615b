// The notes templates of the user's modes, kept in this page's memory only: the saved mode
// record has no place for them, and the modes list is read back from the database after
// every save, so the manager keeps them here until the page reloads. A mode without an
// entry shows the default sections.
import type { NoteSection } from "./note-sections";
import { freshDefaultSections } from "./note-sections";

const remembered = new Map<string, NoteSection[]>();

export const rememberedSections = (modeId: string): NoteSection[] =>
  remembered.get(modeId)?.map((s) => ({ ...s })) ?? freshDefaultSections();

export function rememberSections(modeId: string, sections: readonly NoteSection[]): void {
  remembered.set(
    modeId,
    sections.map((s) => ({ ...s })),
  );
}

export function forgetSections(modeId: string): void {
  remembered.delete(modeId);
}

// For tests, which share one page.
export function forgetAllSections(): void {
  remembered.clear();
}
