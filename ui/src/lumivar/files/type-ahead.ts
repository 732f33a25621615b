// Type-ahead in a listing: letters typed within 800 ms of each other form a prefix, and
// the first entry whose name starts with it gets the focus. The clock is injected.

export const typeAheadGapMs = 800;

export class TypeAhead {
  readonly #now: () => number;
  #prefix = "";
  #last = Number.NEGATIVE_INFINITY;

  constructor(now: () => number) {
    this.#now = now;
  }

  // Adds one typed character and answers the prefix to look for.
  type(char: string): string {
    const now = this.#now();
    this.#prefix = now - this.#last <= typeAheadGapMs ? this.#prefix + char : char;
    this.#last = now;
    return this.#prefix;
  }

  reset(): void {
    this.#prefix = "";
    this.#last = Number.NEGATIVE_INFINITY;
  }
}

// The first name (in listing order) that starts with the prefix, letter case ignored.
export function firstMatch<T extends { name: string }>(entries: readonly T[], prefix: string): T | undefined {
  const wanted = prefix.toLowerCase();
  return entries.find((entry) => entry.name.toLowerCase().startsWith(wanted));
}
