// Test support: a fake of the client's services with a scripted back end. Events are
// delivered to whoever subscribed; the chat call stays open until the test finishes or
// fails it; every command and every released subscription is recorded.
import { vi } from "vitest";
import type { AnswerDeps } from "./types";

type Handler = (payload: unknown) => void;

export interface FakeBackend {
  deps: AnswerDeps;
  calls: Array<{ cmd: string; args: Record<string, unknown> | undefined }>;
  released: string[];
  devLines: string[];
  emit(event: string, payload: unknown): void;
  // Ends the open chat call with the whole answer, or fails it.
  finish(answer: string): void;
  fail(error: unknown): void;
  subscribed(event: string): number;
  // The arguments of the (last) chat call.
  chatArgs(): Record<string, unknown> | undefined;
  // Commands whose call fails with the given text; events whose subscription fails.
  failCommand: Map<string, unknown>;
  // Commands (other than the chat call) that answer the given value instead of null.
  answerCommand: Map<string, unknown>;
  failListen: Set<string>;
}

export function fakeBackend(requestId = "req-1"): FakeBackend {
  const handlers = new Map<string, Set<Handler>>();
  const calls: FakeBackend["calls"] = [];
  const released: string[] = [];
  const devLines: string[] = [];
  const failCommand = new Map<string, unknown>();
  const answerCommand = new Map<string, unknown>();
  const failListen = new Set<string>();
  let settle: { resolve: (v: unknown) => void; reject: (e: unknown) => void } | undefined;

  const deps: AnswerDeps = {
    invoke: <T>(cmd: string, args?: Record<string, unknown>) => {
      calls.push({ cmd, args });
      // The bridge rejects with the back end's text, not an Error: the fake does the same.
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
      if (failCommand.has(cmd)) return Promise.reject(failCommand.get(cmd));
      if (cmd !== "chat_stream_response") return Promise.resolve((answerCommand.get(cmd) ?? null) as T);
      return new Promise<T>((resolve, reject) => {
        settle = { resolve: resolve as (v: unknown) => void, reject };
      });
    },
    listen: (event, handler) => {
      if (failListen.has(event)) return Promise.reject(new Error(`cannot listen to ${event}`));
      const set = handlers.get(event) ?? new Set<Handler>();
      handlers.set(event, set);
      set.add(handler);
      return Promise.resolve(() => {
        set.delete(handler);
        released.push(event);
      });
    },
    randomUUID: () => requestId,
    now: () => Date.now(),
    setTimer: (cb, ms) => setTimeout(cb, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    requestFrame: (cb) => void setTimeout(cb, 0),
    devLog: (line) => void devLines.push(line),
    outputLanguage: () => "en",
    report: vi.fn(),
  };

  return {
    deps,
    calls,
    released,
    devLines,
    failCommand,
    answerCommand,
    failListen,
    emit: (event, payload) => {
      for (const handler of [...(handlers.get(event) ?? [])]) handler(payload);
    },
    finish: (answer) => settle?.resolve(answer),
    fail: (error) => settle?.reject(error),
    subscribed: (event) => handlers.get(event)?.size ?? 0,
    chatArgs: () => calls.filter((c) => c.cmd === "chat_stream_response").at(-1)?.args,
  };
}

// Lets pending promise callbacks and zero-delay tasks run.
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// Collects a sequence in the background; `done` settles when it ends.
export function collect(source: AsyncIterable<string>): { pieces: string[]; done: Promise<string[]> } {
  const pieces: string[] = [];
  const done = (async () => {
    for await (const piece of source) pieces.push(piece);
    return pieces;
  })();
  return { pieces, done };
}

// A source of answer pieces that the test feeds by hand.
export interface PushSource {
  source: AsyncIterable<string>;
  push(piece: string): void;
  end(): void;
  fail(error: unknown): void;
}

export function pushSource(): PushSource {
  type Item = { kind: "piece"; piece: string } | { kind: "end" } | { kind: "error"; error: unknown };
  const items: Item[] = [];
  let wake: (() => void) | undefined;
  const put = (item: Item) => {
    items.push(item);
    const w = wake;
    wake = undefined;
    w?.();
  };
  async function* iterate(): AsyncGenerator<string> {
    for (;;) {
      const item = items.shift();
      if (item === undefined) {
        await new Promise<void>((resolve) => (wake = resolve));
        continue;
      }
      if (item.kind === "end") return;
      if (item.kind === "error") throw item.error;
      yield item.piece;
    }
  }
  return {
    source: iterate(),
    push: (piece) => put({ kind: "piece", piece }),
    end: () => put({ kind: "end" }),
    fail: (error) => put({ kind: "error", error }),
  };
}
