// The screens captured for the chat's questions, by user message id; only the newest twelve
// are kept, since each is a large base64 image.
export const screenshotsKept = 12;

export class ScreenshotStore {
  readonly #images = new Map<string, string>();

  add(messageId: string, base64: string): void {
    this.#images.delete(messageId);
    this.#images.set(messageId, base64);
    while (this.#images.size > screenshotsKept) {
      const oldest = this.#images.keys().next().value;
      if (oldest === undefined) break;
      this.#images.delete(oldest);
    }
  }

  get(messageId: string): string | undefined {
    return this.#images.get(messageId);
  }

  ids(): string[] {
    return [...this.#images.keys()];
  }

  clear(): void {
    this.#images.clear();
  }
}
