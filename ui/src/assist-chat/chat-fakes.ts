// Fakes for the chat's tests: answer streams the test feeds piece by piece, runtimes that
// record what they are given, an answer kit that shows every piece, a memory storage, and a
// chat controller built over them.
import { ChatController, type ChatDeps } from "./chat-controller";
import type { SettleState } from "./settle-wait";
import type { TranscriptLine } from "./types";
import type {
  AnswerKit,
  AnswerQuestion,
  AnswerRuntime,
  ChatRuntimes,
  PacedRun,
  RuntimeAnswerOptions,
} from "./services";
import type { SessionStorageLike } from "./snapshot";

// An answer the test writes: pieces are pushed, then it ends or fails. An abort of its
// signal fails it as the runtimes do.
export class FakeStream implements AsyncIterable<string> {
  #pieces: string[] = [];
  #ended = false;
  #error: Error | undefined;
  #wake: (() => void) | undefined;

  constructor(signal?: AbortSignal) {
    signal?.addEventListener("abort", () => this.fail(new Error("Meeting request cancelled")));
  }

  push(...pieces: string[]): void {
    this.#pieces.push(...pieces);
    this.#wake?.();
  }

  end(...pieces: string[]): void {
    this.push(...pieces);
    this.#ended = true;
    this.#wake?.();
  }

  fail(error: Error): void {
    if (this.#ended) return;
    this.#error = error;
    this.#ended = true;
    this.#wake?.();
  }

  async *[Symbol.asyncIterator](): AsyncGenerator<string> {
    for (;;) {
      const piece = this.#pieces.shift();
      if (piece !== undefined) {
        yield piece;
        continue;
      }
      if (this.#error !== undefined) throw this.#error;
      if (this.#ended) return;
      await new Promise<void>((resolve) => (this.#wake = resolve));
    }
  }
}

export interface AnswerCall {
  prompt: string;
  options: RuntimeAnswerOptions;
  userMessageId: string;
  partialLines: readonly string[];
  stream: FakeStream;
}

export class FakeRuntime implements AnswerRuntime {
  readonly calls: AnswerCall[] = [];
  readonly recorded: [string, string][] = [];
  readonly transcripts: { id: string; text: string; timestamp: number }[][] = [];
  readonly messages: { id: string; role: string; content: string }[][] = [];
  aborts = 0;

  answer(prompt: string, options: RuntimeAnswerOptions, userMessageId: string, partialLines: readonly string[]) {
    const stream = new FakeStream(options.signal);
    this.calls.push({ prompt, options, userMessageId, partialLines, stream });
    return stream;
  }

  get last(): AnswerCall {
    const call = this.calls.at(-1);
    if (call === undefined) throw new Error("no answer was asked for");
    return call;
  }

  recordAnswer(text: string, id: string): Promise<void> {
    this.recorded.push([text, id]);
    return Promise.resolve();
  }

  syncTranscript(lines: readonly { id: string; text: string; timestamp: number }[]): void {
    this.transcripts.push([...lines]);
  }

  syncMessages(messages: readonly { id: string; role: "user" | "assistant"; content: string }[]): void {
    this.messages.push([...messages]);
  }

  abort(): void {
    this.aborts++;
  }
}

export class FakeRuntimes implements ChatRuntimes {
  liveRuntime: FakeRuntime | null = null;
  readonly generalRuntime = new FakeRuntime();
  generalError: Error | undefined;
  readonly calls: string[] = [];
  // Set to keep the live runtime away (not ready).
  withholdLive = false;

  setLive(session: { meetingId: string; resume: boolean } | null): void {
    this.calls.push(`setLive ${session === null ? "null" : `${session.meetingId} ${session.resume}`}`);
    this.liveRuntime = session === null || this.withholdLive ? null : new FakeRuntime();
  }
  live(): FakeRuntime | null {
    return this.liveRuntime;
  }
  setGeneralActive(active: boolean, messages?: readonly { content: string }[]): void {
    const given = messages === undefined ? "" : ` [${messages.map((m) => m.content).join("|")}]`;
    this.calls.push(`setGeneralActive ${active}${given}`);
  }
  general(): FakeRuntime {
    if (this.generalError !== undefined) throw this.generalError;
    return this.generalRuntime;
  }
  resetGeneral(): void {
    this.calls.push("resetGeneral");
  }
  setMode(modeId: string, prompt: string): void {
    this.calls.push(`setMode ${modeId} ${prompt}`);
  }
  userChanged(userId: string | null): void {
    this.calls.push(`userChanged ${userId}`);
  }
  dispose(): void {
    this.calls.push("dispose");
  }
}

// Shows every piece at once; the clean-up trims.
export function fakeAnswers(): AnswerKit & {
  runs: PacedRun[];
  asks: (AnswerQuestion & { stream: FakeStream })[];
  reports: unknown[][];
} {
  const runs: PacedRun[] = [];
  const asks: (AnswerQuestion & { stream: FakeStream })[] = [];
  const reports: unknown[][] = [];
  return {
    runs,
    asks,
    reports,
    async runPacedDisplay(run) {
      runs.push(run);
      let text = "";
      for await (const piece of run.source ?? []) {
        text += piece;
        if (run.isCurrent()) run.show(text.trim());
      }
      return { text };
    },
    ask(question) {
      const stream = new FakeStream(question.signal);
      asks.push({ ...question, stream });
      return stream;
    },
    cleanAnswer: (text) => text.trim(),
    failureText: (error) =>
      error instanceof Error && error.message !== "" ? error.message : "Something went wrong. Please try again.",
    reportFailure: (error, action, meeting) =>
      void reports.push([error instanceof Error ? error.message : error, action, meeting]),
    isResponseContext: (value) => (value as { version?: unknown } | null)?.version === 1,
  };
}

export function memoryStorage(): SessionStorageLike & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return {
    data,
    get length() {
      return data.size;
    },
    key: (i) => [...data.keys()][i] ?? null,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
}

export interface ChatHarness {
  chat: ChatController;
  runtimes: FakeRuntimes;
  answers: ReturnType<typeof fakeAnswers>;
  session: ReturnType<typeof memoryStorage>;
  settings: Map<string, string>;
  invokes: { cmd: string; args?: Record<string, unknown> }[];
  handlers: Map<string, (args?: Record<string, unknown>) => unknown>;
  events: [string, unknown][];
  devLines: string[];
  warnings: string[];
  notices: string[];
  meeting: { lines: TranscriptLine[]; partials: string[]; settle: SettleState };
}

// A chat controller over fakes that record what it does; the clock is the (possibly fake)
// system clock and timers.
export function chatHarness(o: { start?: boolean; deps?: Partial<ChatDeps> } = {}): ChatHarness {
  const runtimes = new FakeRuntimes();
  const answers = fakeAnswers();
  const session = memoryStorage();
  const settings = new Map<string, string>();
  const invokes: ChatHarness["invokes"] = [];
  const handlers = new Map<string, (args?: Record<string, unknown>) => unknown>([
    ["dev_e2e_screen_off", () => false],
    ["db_get_meeting_chat_messages", () => []],
    ["db_save_meeting_chat_messages", () => null],
  ]);
  const events: [string, unknown][] = [];
  const devLines: string[] = [];
  const warnings: string[] = [];
  const notices: string[] = [];
  const meeting: ChatHarness["meeting"] = {
    lines: [],
    partials: [],
    settle: { finals: 0, partial: "", lastPartialAt: null, readiness: "confirmed_silent" },
  };
  let uuid = 0;
  const chat = new ChatController({
    now: () => Date.now(),
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    randomUUID: () => `uuid-${++uuid}`,
    invoke: (cmd, args) => {
      invokes.push({ cmd, args });
      const handler = handlers.get(cmd);
      if (handler === undefined) return Promise.reject(new Error(`unexpected ${cmd}`));
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
    },
    devLog: (line) => devLines.push(line),
    warn: (line) => warnings.push(line),
    session,
    settings: { get: (k) => settings.get(k) ?? null, set: (k, v) => void settings.set(k, v) },
    runtimes,
    answers,
    meeting: {
      lines: () => meeting.lines,
      partialLines: () => meeting.partials,
      settleState: () => meeting.settle,
    },
    windowEvent: (name, detail) => void events.push([name, detail]),
    notify: {
      error: (title, description) => void notices.push(`error: ${title} / ${description}`),
      warning: (title, description) => void notices.push(`warning: ${title} / ${description}`),
    },
    profile: () => ({ userProfile: { role: "PM" }, accountName: "Dana" }),
    ...o.deps,
  });
  if (o.start !== false) chat.start();
  return {
    chat,
    runtimes,
    answers,
    session,
    settings,
    invokes,
    handlers,
    events,
    devLines,
    warnings,
    notices,
    meeting,
  };
}
