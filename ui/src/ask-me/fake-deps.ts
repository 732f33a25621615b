// Test support: the answer services over a scripted back end. Each command is answered by
// its handler (a command without one fails), every call is recorded, events go to whoever
// subscribed, and request ids count up ("id-1", "id-2", …).
import { vi } from "vitest";
import type { AnswerDeps } from "../answer";

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeDeps {
  deps: AnswerDeps;
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  argsOf: (cmd: string) => Array<Record<string, unknown>>;
  handle: (cmd: string, handler: Handler) => void;
  emit: (event: string, payload: unknown) => void;
}

export function fakeDeps(handlers: Record<string, Handler> = {}): FakeDeps {
  const table = new Map(Object.entries(handlers));
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const calls: FakeDeps["calls"] = [];
  let ids = 0;
  const emit = (event: string, payload: unknown) => {
    for (const listener of [...(listeners.get(event) ?? [])]) listener(payload);
  };
  const deps: AnswerDeps = {
    invoke: <T>(cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      const handler = table.get(cmd);
      // The bridge rejects with the back end's text, not an Error: the fake does the same.
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
      if (handler === undefined) return Promise.reject(`no handler for ${cmd}`);
      return Promise.resolve().then(() => handler(args) as T);
    },
    listen: (event, handler) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return Promise.resolve(() => void set.delete(handler));
    },
    randomUUID: () => `id-${++ids}`,
    now: () => Date.now(),
    setTimer: (cb, ms) => setTimeout(cb, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    requestFrame: (cb) => void setTimeout(cb, 0),
    devLog: () => {},
    outputLanguage: () => "en",
    report: vi.fn(),
  };
  return {
    deps,
    calls,
    argsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    handle: (cmd, handler) => void table.set(cmd, handler),
    emit,
  };
}

// A chat stream that sends the answer as one chunk and then returns it whole.
export function chatAnswer(fake: FakeDeps, answer: string | ((args: Record<string, unknown>) => string)): Handler {
  return (args) => {
    const text = typeof answer === "string" ? answer : answer(args);
    fake.emit("chat_stream_chunk", { requestId: args.requestId, chunk: text });
    return text;
  };
}

// Replies of `agent_step`, one per step, in order; steps past the script fail.
export function stepScript(...replies: unknown[]): Handler {
  let next = 0;
  return () => {
    if (next >= replies.length) throw new Error("no more scripted steps");
    const reply = replies[next++];
    if (reply instanceof Error) throw reply;
    return reply;
  };
}

export const textReply = (content: string) => ({ content, tool_calls: [] });
export const toolReply = (...calls: Array<[name: string, args: Record<string, unknown>]>) => ({
  content: null,
  tool_calls: calls.map(([name, args], i) => ({
    id: `call-${name}-${i}`,
    type: "function",
    function: { name, arguments: JSON.stringify(args) },
  })),
});

export async function drain(source: AsyncIterable<string>): Promise<string> {
  let text = "";
  for await (const piece of source) text += piece;
  return text;
}
