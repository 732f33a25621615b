import type { Readiness } from "./types";

// A readiness value with change listeners, for transports whose link comes and goes.
export class ReadinessCell {
  #value: Readiness;
  readonly #listeners = new Set<() => void>();

  constructor(initial: Readiness) {
    this.#value = initial;
  }

  get(): Readiness {
    return this.#value;
  }

  set(value: Readiness): void {
    if (value === this.#value) return;
    this.#value = value;
    for (const listener of [...this.#listeners]) listener();
  }

  subscribe(listener: () => void): () => void {
    // A wrapper per call, so subscribing the same function twice needs two unsubscribes.
    const entry = () => listener();
    this.#listeners.add(entry);
    return () => {
      this.#listeners.delete(entry);
    };
  }
}
