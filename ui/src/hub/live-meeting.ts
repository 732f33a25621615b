// The live meeting as the summary window knows it. The assist bar window owns the meeting
// and announces its state with "meeting-state-changed"; this window asks for it at start and
// every 4 s ("query-meeting-state" to "main"), and forgets an active meeting that was not
// heard of for 9 s, for then the assist bar window is gone.
import type { MeetingState } from "../meeting/meeting-clock";

export const queryIntervalMs = 4000;
export const silenceResetMs = 9000;

export const inactiveMeeting: MeetingState = {
  active: false,
  live: false,
  conversationId: null,
  startedAt: null,
  pausedAt: null,
  pausedMs: 0,
};

const time = (x: unknown): number | null => (typeof x === "number" && Number.isFinite(x) ? x : null);

// A "meeting-state-changed" payload; undefined when it is not one.
export function readMeetingState(payload: unknown): MeetingState | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const p = payload as Record<string, unknown>;
  return {
    active: p.active === true,
    live: p.live === true,
    conversationId: typeof p.conversationId === "string" ? p.conversationId : null,
    startedAt: time(p.startedAt),
    pausedAt: time(p.pausedAt),
    pausedMs: time(p.pausedMs) ?? 0,
  };
}

export const sameMeetingState = (a: MeetingState, b: MeetingState): boolean =>
  a.active === b.active &&
  a.live === b.live &&
  a.conversationId === b.conversationId &&
  a.startedAt === b.startedAt &&
  a.pausedAt === b.pausedAt &&
  a.pausedMs === b.pausedMs;

// The strip shows while the meeting is active, live and has started.
export const showsStrip = (s: MeetingState): boolean => s.active && s.live && s.startedAt !== null;

export interface WatchClock {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface LiveMeetingWatchDeps {
  clock: WatchClock;
  // Asks the assist bar window for its state; a failure is the caller's to log.
  query(): void;
  // Called with every new state.
  changed(state: MeetingState): void;
}

// States: stopped (no timers), watching (querying every 4 s; while the state is active a
// silence timer runs and is restarted by every announcement). start() and stop() move
// between them; onAnnouncement() and the silence timer change the state.
export class LiveMeetingWatch {
  readonly #d: LiveMeetingWatchDeps;
  #state: MeetingState = inactiveMeeting;
  #interval: unknown;
  #silence: unknown;

  constructor(deps: LiveMeetingWatchDeps) {
    this.#d = deps;
  }

  get state(): MeetingState {
    return this.#state;
  }

  // Call once the listener for the announcements is installed.
  start(): void {
    this.stop();
    this.#d.query();
    this.#interval = this.#d.clock.setInterval(() => this.#d.query(), queryIntervalMs);
  }

  stop(): void {
    if (this.#interval !== undefined) this.#d.clock.clearInterval(this.#interval);
    this.#interval = undefined;
    this.#clearSilence();
  }

  onAnnouncement(payload: unknown): void {
    const next = readMeetingState(payload);
    if (next === undefined) return;
    this.#clearSilence();
    if (next.active) {
      this.#silence = this.#d.clock.setTimeout(() => {
        this.#silence = undefined;
        this.#set(inactiveMeeting);
      }, silenceResetMs);
    }
    this.#set(next);
  }

  #clearSilence(): void {
    if (this.#silence !== undefined) this.#d.clock.clearTimeout(this.#silence);
    this.#silence = undefined;
  }

  #set(next: MeetingState): void {
    if (sameMeetingState(next, this.#state)) return;
    this.#state = next;
    this.#d.changed(next);
  }
}
