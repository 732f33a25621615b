// The chat's small request queue: one active request and the ones waiting behind it, three
// in all. A request starts at once when none is active (and the caller allows it); the end
// of the active one starts the next.
import type { QueuedRequest } from "./types";

export const queueCapacity = 3;

export type EnqueueResult =
  { kind: "full" } | { kind: "started"; request: QueuedRequest } | { kind: "queued"; requestId: number };

export class RequestQueue {
  #active: QueuedRequest | undefined;
  #pending: QueuedRequest[] = [];

  get active(): QueuedRequest | undefined {
    return this.#active;
  }

  get pending(): readonly QueuedRequest[] {
    return this.#pending;
  }

  get size(): number {
    return (this.#active === undefined ? 0 : 1) + this.#pending.length;
  }

  get full(): boolean {
    return this.size >= queueCapacity;
  }

  // The active request first, then the waiting ones in order.
  entries(): QueuedRequest[] {
    return this.#active === undefined ? [...this.#pending] : [this.#active, ...this.#pending];
  }

  enqueue(request: QueuedRequest, mayStart: boolean): EnqueueResult {
    if (this.full) return { kind: "full" };
    if (this.#active === undefined && mayStart && this.#pending.length === 0) {
      this.#active = request;
      return { kind: "started", request };
    }
    this.#pending.push(request);
    return { kind: "queued", requestId: request.requestId };
  }

  // Starts the first waiting request when none is active.
  startNext(): QueuedRequest | undefined {
    if (this.#active !== undefined) return undefined;
    this.#active = this.#pending.shift();
    return this.#active;
  }

  // The end of a request; only the active one's end starts the next. The end of a request
  // dropped by `clear` changes nothing.
  complete(requestId: number): QueuedRequest | undefined {
    if (this.#active?.requestId !== requestId) return undefined;
    this.#active = undefined;
    return this.startNext();
  }

  clear(): void {
    this.#active = undefined;
    this.#pending = [];
  }
}
