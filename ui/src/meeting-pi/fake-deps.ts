// A fake of the runtimes' dependencies for tests: it records every command, answers them
// with per-command handlers (defaults that behave like a healthy back end), delivers
// events to the listeners, and keeps the log lines and reports.
import type { MeetingPiDeps } from "./deps";
import type { JournalEvent } from "./types";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeDeps extends MeetingPiDeps {
  calls: Call[];
  lines: string[];
  reports: { flow: string; code: string; fields: Record<string, string | number | boolean> }[];
  user: string | null;
  time: number;
  revisions: Map<string, unknown>;
  // Replaces the answer of a command; a handler may throw, return a value or a promise.
  on(cmd: string, handler: Handler): void;
  emit(event: string, payload: unknown): void;
  listeners(event: string): number;
  callsOf(cmd: string): Record<string, unknown>[];
  // The events of every append, in order.
  appended(): JournalEvent[];
}

export function fakeDeps(): FakeDeps {
  const handlers = new Map<string, Handler>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  let uuid = 0;
  let offset = 0;
  const fake: FakeDeps = {
    calls: [],
    lines: [],
    reports: [],
    user: "user-1",
    time: 1_000,
    revisions: new Map(),
    invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      fake.calls.push({ cmd, args });
      const handler = handlers.get(cmd);
      try {
        return Promise.resolve(handler === undefined ? answer(cmd) : handler(args)) as Promise<T>;
      } catch (error) {
        return Promise.reject(error as Error);
      }
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (set === undefined) listeners.set(event, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => void listeners.get(event)?.delete(handler));
    },
    randomUUID: () => `uuid-${++uuid}`,
    now: () => fake.time,
    setTimer: (cb, ms) => setTimeout(cb, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    log: (line) => fake.lines.push(line),
    report: (flow, code, fields) => fake.reports.push({ flow, code, fields }),
    currentUserId: () => fake.user,
    outputLanguage: () => "de",
    speakerRevisionFor: (lineId) => fake.revisions.get(lineId),
    on: (cmd, handler) => handlers.set(cmd, handler),
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    listeners: (event) => listeners.get(event)?.size ?? 0,
    callsOf: (cmd) => fake.calls.filter((call) => call.cmd === cmd).map((call) => call.args),
    appended: () =>
      fake
        .callsOf("append_meeting_context_journal")
        .flatMap((args) => (args.input as { events: JournalEvent[] }).events),
  };
  // A healthy back end: every sync moves the offset on by 100.
  const answer = (cmd: string): unknown => {
    switch (cmd) {
      case "meeting_pi_sync":
        offset += 100;
        return { nextOffset: offset, revision: "r", contextChars: offset * 2 };
      case "prepare_mode_context_workspace":
        return { revision: "sources-1" };
      case "append_meeting_context_journal":
        return { accepted: 1 };
      case "write_participant_dossier":
        return { path: "/work/modes/m1/participants.md", bytesWritten: 10, replaced: false };
      case "db_get_speaker_context_markdown":
        return "";
      case "meeting_pi_prompt":
        return "";
      default:
        return null;
    }
  };
  return fake;
}

// Lets every promise that is ready run (no timers involved).
export async function settle(): Promise<void> {
  for (let i = 0; i < 100; i++) await Promise.resolve();
}

export { deferred } from "../testing/deferred";
