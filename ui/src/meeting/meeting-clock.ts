// The meeting clock and the state every window learns through "meeting-state-changed".
// The clock starts when the meeting becomes live (capturing and no longer starting), from
// the active time a resumed meeting carries over; a pause counts only while live and
// adds its length to pausedMs when it ends.
export interface MeetingState {
  active: boolean;
  live: boolean;
  conversationId: string | null;
  startedAt: number | null;
  pausedAt: number | null;
  pausedMs: number;
}

export interface MeetingFlags {
  capturing: boolean;
  starting: boolean;
  paused: boolean;
  cardId: string | null;
}

export class MeetingClock {
  #startedAt: number | null = null;
  #pausedAt: number | null = null;
  #pausedMs = 0;
  #live = false;
  #active = false;
  #cardId: string | null = null;
  // Milliseconds of a resumed meeting's earlier active time.
  carriedOffset = 0;

  // Applies a change of the flags and answers the state to announce.
  update(flags: MeetingFlags, now: number): MeetingState {
    const live = flags.capturing && !flags.starting;
    this.#live = live;
    this.#active = flags.capturing;
    this.#cardId = flags.capturing ? flags.cardId : null;
    if (live) {
      if (this.#startedAt === null) {
        this.#startedAt = now - this.carriedOffset;
        this.#pausedAt = null;
        this.#pausedMs = 0;
      }
      if (flags.paused && this.#pausedAt === null) this.#pausedAt = now;
      else if (!flags.paused && this.#pausedAt !== null) {
        this.#pausedMs += now - this.#pausedAt;
        this.#pausedAt = null;
      }
    } else {
      if (this.#startedAt !== null) this.carriedOffset = 0;
      this.#startedAt = null;
      this.#pausedAt = null;
      this.#pausedMs = 0;
    }
    return this.state();
  }

  // The current values, unchanged (the answer to a query).
  state(): MeetingState {
    return {
      active: this.#active,
      live: this.#live,
      conversationId: this.#cardId,
      startedAt: this.#startedAt,
      pausedAt: this.#pausedAt,
      pausedMs: this.#pausedMs,
    };
  }
}

// The active time of a stored transcript: over each run of entries between resume
// dividers, the last timestamp minus the first.
export function activeDuration(entries: readonly { timestamp: number; isResumeDivider?: boolean }[]): number {
  let total = 0;
  let first: number | undefined;
  let last: number | undefined;
  const close = () => {
    if (first !== undefined && last !== undefined) total += Math.max(0, last - first);
    first = undefined;
    last = undefined;
  };
  for (const entry of entries) {
    if (entry.isResumeDivider === true) {
      close();
      continue;
    }
    first ??= entry.timestamp;
    last = entry.timestamp;
  }
  close();
  return total;
}
