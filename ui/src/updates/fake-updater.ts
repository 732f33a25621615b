// A stand-in back end for the update modules' tests: commands answered by handlers (an
// answer, a rejection text, or a promise the test settles), the invokes seen, events the
// test sends, a clock it moves and the storage it reads. Like the bridge, it rejects with
// the back end's text, not an Error.
/* eslint-disable @typescript-eslint/prefer-promise-reject-errors */
import type { UpdateMachineDeps } from "./machine";

export { deferred } from "../testing/deferred";
export type { Deferred } from "../testing/deferred";

// A handler's result: a value, a `Refuse` (the back end's error text) or a promise.
export class Refuse {
  constructor(readonly text: string) {}
}

export type Handler = (args: Record<string, unknown> | undefined) => unknown;

export class FakeUpdater {
  readonly calls: { cmd: string; args: Record<string, unknown> | undefined }[] = [];
  readonly handlers = new Map<string, Handler>();
  readonly items = new Map<string, string>();
  readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  readonly minimized: number[] = [];
  minimizeFails = false;
  clock = 1_000_000;

  // A function answers each call; any other value is the answer to every call.
  answer(cmd: string, handler: unknown): this {
    this.handlers.set(cmd, typeof handler === "function" ? (handler as Handler) : () => handler);
    return this;
  }

  count(cmd: string): number {
    return this.calls.filter((c) => c.cmd === cmd).length;
  }

  argsOf(cmd: string): (Record<string, unknown> | undefined)[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  send(event: string, payload: unknown): void {
    for (const listener of this.listeners.get(event) ?? []) listener(payload);
  }

  deps(): UpdateMachineDeps {
    return {
      invoke: <T>(cmd: string, args?: Record<string, unknown>): Promise<T> => {
        this.calls.push({ cmd, args });
        const handler = this.handlers.get(cmd);
        if (handler === undefined) return Promise.reject(`no answer for ${cmd}`);
        return Promise.resolve(handler(args)).then((value) =>
          value instanceof Refuse ? Promise.reject(value.text) : (value as T),
        );
      },
      subscribe: (event, handler) => {
        const set = this.listeners.get(event) ?? new Set();
        set.add(handler);
        this.listeners.set(event, set);
        return () => set.delete(handler);
      },
      now: () => this.clock,
      setItem: (key, value) => this.items.set(key, value),
      minimize: () => {
        this.minimized.push(this.clock);
        return this.minimizeFails ? Promise.reject("no such command") : Promise.resolve();
      },
    };
  }
}
