// The unsaved text of the "New Markdown File" dialog, one draft per mode, kept in memory
// for as long as the page lives so that closing the dialog does not lose it.

export interface NoteDraft {
  name: string;
  content: string;
}

export class NoteDrafts {
  readonly #drafts = new Map<string, NoteDraft>();

  get(modeId: string): NoteDraft | undefined {
    return this.#drafts.get(modeId);
  }

  // A draft without content is forgotten.
  keep(modeId: string, draft: NoteDraft): void {
    if (draft.content === "") this.#drafts.delete(modeId);
    else this.#drafts.set(modeId, draft);
  }

  forget(modeId: string): void {
    this.#drafts.delete(modeId);
  }
}

export const noteDrafts = new NoteDrafts();
