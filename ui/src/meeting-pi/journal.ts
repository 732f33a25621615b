// The runtime's side of its meeting-context journal: the queue of events not yet
// appended and the one promise chain all journal work runs through. A flush appends the
// queue in batches and then syncs the worker from the read offset; a flush asked for while
// another one waits joins it. A batch the journal refuses because one record reuses an id
// with other content, or corrects a line it does not hold, is sent again one record at a
// time and the refused records are dropped (reported once per meeting); any other failure
// fails the flush and leaves the queue as it was.
import { takeBatch } from "./batches";
import type { MeetingPiDeps } from "./deps";
import type { PiSession } from "./session";
import { errorText } from "./texts";
import type { ContextKind, JournalEvent } from "./types";

export interface JournalHost {
  deps: MeetingPiDeps;
  meetingId: string;
  journalId: string;
  contextKind: ContextKind;
  session: PiSession;
  // Whether appends and syncs may still run (not disposed, still current, same user).
  valid(): boolean;
  modeId(): string;
}

const refusals = ["event id was reused with different content", "correction target is unavailable"];

export const isRefusal = (error: unknown): boolean => {
  const text = errorText(error);
  return refusals.some((refusal) => text.includes(refusal));
};

// Meetings whose refused record was already reported.
const reportedMeetings = new Set<string>();

export class Journal {
  readonly #host: JournalHost;
  #chain: Promise<void> = Promise.resolve();
  #waiting: Promise<void> | undefined;
  queue: JournalEvent[] = [];
  // Where the worker's next sync reads from.
  offset = 0;
  // The worker has read everything up to `offset` with the current mode and sources.
  synced = false;

  constructor(host: JournalHost) {
    this.#host = host;
  }

  enqueue(...events: JournalEvent[]): void {
    this.queue.push(...events);
  }

  // Runs `task` once the chain's earlier work has ended; its failure fails only its caller.
  run<T>(task: () => Promise<T>): Promise<T> {
    const result = this.#chain.then(task);
    this.#chain = result.then(
      () => undefined,
      () => undefined,
    );
    return result;
  }

  // Settles when the chain's work queued so far has ended.
  idle(): Promise<void> {
    return this.#chain;
  }

  flush(): Promise<void> {
    if (this.#waiting !== undefined) return this.#waiting;
    const flush = this.run(() => {
      this.#waiting = undefined;
      return this.#flushNow();
    });
    this.#waiting = flush;
    return flush;
  }

  // Appends everything queued, whether or not the runtime is still valid (the close).
  async drain(): Promise<void> {
    while (this.queue.length > 0) await this.#appendNext();
  }

  // Syncs the worker from the read offset.
  async readDelta(): Promise<void> {
    this.offset = await this.#host.session.sync(this.offset, this.#host.modeId());
    this.synced = true;
  }

  async #flushNow(): Promise<void> {
    let appended = false;
    while (this.queue.length > 0 && this.#host.valid()) {
      await this.#appendNext();
      await this.readDelta();
      appended = true;
    }
    if (!appended && !this.synced && this.#host.valid()) await this.readDelta();
  }

  async #appendNext(): Promise<void> {
    const batch = takeBatch(this.queue);
    try {
      await this.#send(batch);
    } catch (error) {
      if (!isRefusal(error)) throw error;
      for (const event of batch) {
        try {
          await this.#send([event]);
        } catch (single) {
          if (!isRefusal(single)) throw single;
          this.#dropped(event);
        }
      }
    }
    const sent = new Set(batch);
    this.queue = this.queue.filter((event) => !sent.has(event));
  }

  #send(events: JournalEvent[]): Promise<unknown> {
    const { meetingId, journalId, contextKind } = this.#host;
    return this.#host.deps.invoke("append_meeting_context_journal", {
      input: { meetingId, journalId, contextKind, events },
    });
  }

  #dropped(event: JournalEvent): void {
    const { deps, meetingId } = this.#host;
    deps.log(`[MeetingAgent] journal refused a record; dropped source=${event.source} eventId=${event.eventId}`);
    if (reportedMeetings.has(meetingId)) return;
    reportedMeetings.add(meetingId);
    deps.report("meeting_context", "record_refused", { source: event.source });
  }
}
