// A channel the page creates and passes in invoke arguments; the back end streams
// messages into it. In the arguments it appears as {"__channel": id}. Messages carry an
// index from 0 up, and the channel hands them to `onmessage` in index order whatever order
// they arrive in: early ones wait for the gap to fill, repeats and stale ones are dropped.
// Messages that become deliverable before `onmessage` is set wait for it. A handler that
// throws is reported and the stream goes on.
import { reportHandlerError } from "./wire";

let lastChannelId = 0;

export interface ChannelHandle {
  __channel: number;
}

export class Channel<T = unknown> {
  readonly id: number;
  #handler: ((message: T) => void) | undefined;
  #nextIndex = 0;
  // Arrived ahead of #nextIndex, by index.
  readonly #early = new Map<number, T>();
  // In order, waiting for a handler.
  #waiting: T[] = [];

  constructor(onmessage?: (message: T) => void) {
    this.id = ++lastChannelId;
    this.#handler = onmessage;
  }

  get onmessage(): ((message: T) => void) | undefined {
    return this.#handler;
  }

  set onmessage(handler: ((message: T) => void) | undefined) {
    this.#handler = handler;
    if (handler === undefined || this.#waiting.length === 0) return;
    const waiting = this.#waiting;
    this.#waiting = [];
    for (const message of waiting) this.#call(handler, message);
  }

  toJSON(): ChannelHandle {
    return { __channel: this.id };
  }

  // Called by the bridge for each message the back end sends to this channel.
  deliver(index: number, message: T): void {
    if (index < this.#nextIndex || this.#early.has(index)) return;
    this.#early.set(index, message);
    while (this.#early.has(this.#nextIndex)) {
      const next = this.#early.get(this.#nextIndex) as T;
      this.#early.delete(this.#nextIndex);
      this.#nextIndex++;
      this.#hand(next);
    }
  }

  #hand(message: T): void {
    if (this.#handler === undefined) this.#waiting.push(message);
    else this.#call(this.#handler, message);
  }

  #call(handler: (message: T) => void, message: T): void {
    try {
      handler(message);
    } catch (error) {
      reportHandlerError(`channel ${this.id}`, error);
    }
  }
}
