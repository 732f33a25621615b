// Saving the transcript while the meeting runs: new lines are appended to the meeting card
// in batches (500 ms after a change, one save at a time), a failure retries with back-off
// and writes the whole transcript to the recovery spool, and from the third failure on the
// user is told once per card that the meeting is not being saved. At the stop, flush waits
// until every line is appended or spools the transcript. A spool write held back by the
// throttle is written when the throttle window ends, so the latest lines always reach it.
//
// Every line that reaches the screen is also appended to the meeting's line log at once
// (one line each, in the order they came), so a crash before the next batch loses none;
// the log is removed when the stop finds every line on the card, and otherwise left for
// the next database open to merge.
import type { QueueClock } from "../live/send-queue";

export interface SavedEntry {
  id: string;
  text: string;
  timestamp: number;
  speakerTag?: string;
  isResumeDivider?: boolean;
}

export interface SavedCard {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  meetingId?: string | null;
}

export interface TranscriptSaverDeps {
  clock: QueueClock;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  card(): SavedCard | undefined;
  history(): readonly SavedEntry[];
  showWarning(): void;
  dismissWarning(): void;
  log(line: string, detail?: unknown): void;
}

export const saveDebounceMs = 500;
export const retryBaseMs = 500;
export const maxFailures = 5;
export const flushAttempts = 6;
export const spoolThrottleMs = 3000;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

// The card as the spool and the line log take it.
function cardArgs(card: SavedCard): Record<string, unknown> {
  return {
    conversationId: card.id,
    title: card.title,
    createdAt: card.createdAt,
    updatedAt: card.updatedAt,
    meetingId: card.meetingId ?? null,
  };
}

function entryArgs(entry: SavedEntry): Record<string, unknown> {
  const out: Record<string, unknown> = { id: entry.id, text: entry.text, timestamp: entry.timestamp };
  if (entry.speakerTag !== undefined) out.speakerTag = entry.speakerTag;
  if (entry.isResumeDivider === true) out.isResumeDivider = true;
  return out;
}

export class TranscriptSaver {
  readonly #d: TranscriptSaverDeps;
  #cardId: string | undefined;
  #seen = "";
  persistedCount = 0;
  #lastSavedUpdatedAt = 0;
  #dirty = false;
  failures = 0;
  #timer: unknown;
  #running: Promise<void> | undefined;
  #spoolWrittenAt = new Map<string, number>();
  #spoolTimer: unknown;
  #spoolReason = "";
  #warnedCard: string | undefined;
  #warningShown = false;
  // Line-log calls, one after another; the card whose log this window writes.
  #lineCalls: Promise<void> = Promise.resolve();
  #lineCard: string | undefined;

  constructor(deps: TranscriptSaverDeps) {
    this.#d = deps;
  }

  // Called after any change of the card or the history.
  noteChange(): void {
    const card = this.#d.card();
    const seen = card === undefined ? "" : `${card.id}\n${card.title}\n${card.updatedAt}\n${this.#d.history().length}`;
    if (seen === this.#seen) return;
    this.#seen = seen;
    if (card?.id !== this.#cardId) this.#restart(card?.id);
    this.#cancelTimer();
    if (card === undefined || card.id === "" || card.updatedAt === 0 || card.title === "") return;
    this.#dirty = true;
    this.#schedule(saveDebounceMs);
  }

  #restart(cardId: string | undefined): void {
    this.#cardId = cardId;
    this.#lastSavedUpdatedAt = 0;
    this.failures = 0;
    this.#dirty = false;
    this.#warningShown = false;
    const prefix = `restored-${cardId ?? ""}-`;
    const history = this.#d.history();
    let count = 0;
    while (cardId !== undefined && count < history.length && (history[count] as SavedEntry).id.startsWith(prefix))
      count++;
    this.persistedCount = count;
  }

  #cancelTimer(): void {
    if (this.#timer !== undefined) this.#d.clock.clearTimeout(this.#timer);
    this.#timer = undefined;
  }

  #schedule(ms: number): void {
    this.#cancelTimer();
    this.#timer = this.#d.clock.setTimeout(() => {
      this.#timer = undefined;
      void this.save();
    }, ms);
  }

  // One save at a time; a second call waits for the running one, then runs.
  async save(): Promise<void> {
    while (this.#running !== undefined) await this.#running;
    const run = this.#loop();
    this.#running = run;
    try {
      await run;
    } finally {
      this.#running = undefined;
    }
    if (!this.#dirty) return;
    if (this.failures > maxFailures) {
      this.#d.log(
        `Transcript append stopped after ${maxFailures} retries; the final meeting save remains the recovery boundary.`,
      );
      return;
    }
    this.#schedule(this.failures === 0 ? 0 : retryBaseMs * 2 ** (this.failures - 1));
  }

  async #loop(): Promise<void> {
    const cardId = this.#cardId;
    for (;;) {
      const card = this.#d.card();
      if (card === undefined || card.id !== cardId) return;
      this.#dirty = false;
      const batch = this.#d.history().slice(this.persistedCount);
      const updatedAt = card.updatedAt;
      if (batch.length === 0 && updatedAt <= this.#lastSavedUpdatedAt) return;
      if (card.id === "" || card.title === "") return;
      const progress = {
        conversationId: card.id,
        title: card.title,
        createdAt: card.createdAt,
        updatedAt,
        meetingId: card.meetingId ?? null,
        transcriptEntries: batch.map(entryArgs),
      };
      try {
        await this.#d.invoke("db_append_conversation_transcript", { progress });
      } catch (error) {
        this.#dirty = true;
        this.failures++;
        this.#d.log("Failed to append system audio transcript:", error);
        void this.spool(errorText(error));
        if (this.failures >= 3 && this.#warnedCard !== card.id) {
          this.#warnedCard = card.id;
          this.#warningShown = true;
          this.#d.showWarning();
        }
        return;
      }
      if (this.#d.card()?.id !== cardId) return;
      this.persistedCount += batch.length;
      this.#lastSavedUpdatedAt = updatedAt;
      if (this.failures > 0) {
        this.#logEvent("append_recovered", "info", `after_failures=${this.failures}`);
        if (this.#warningShown) this.#d.dismissWarning();
        this.#warningShown = false;
        this.failures = 0;
      }
    }
  }

  // A final line reached the screen: it goes to the meeting's line log now, whatever the
  // batched save does.
  lineShown(entry: SavedEntry): void {
    const card = this.#d.card();
    if (card === undefined || card.id === "") return;
    const args = { conversation: cardArgs(card), entry: entryArgs(entry) };
    this.#lineCard = card.id;
    void this.#lineCall("spool_append_transcript_line", args, "[Persistence] Could not log the transcript line:");
  }

  // Ends the line log of the card: removed when the card holds every line, else left for
  // the next open's merge. Waits for the lines still on their way.
  #closeLines(stored: boolean): Promise<void> {
    const conversationId = this.#lineCard;
    if (conversationId === undefined) return this.#lineCalls;
    this.#lineCard = undefined;
    return this.#lineCall(
      "spool_close_transcript_lines",
      { conversationId, stored },
      "[Persistence] Could not end the transcript line log:",
    );
  }

  #lineCall(cmd: string, args: Record<string, unknown>, failure: string): Promise<void> {
    this.#lineCalls = this.#lineCalls
      .then(() => this.#d.invoke(cmd, args))
      .then(
        () => undefined,
        (error: unknown) => this.#d.log(failure, error),
      );
    return this.#lineCalls;
  }

  // Waits until every line is appended; spools the transcript when that cannot be reached.
  async flush(): Promise<void> {
    for (let attempt = 0; attempt < flushAttempts; attempt++) {
      this.#cancelTimer();
      this.#dirty = true;
      await this.save();
      this.#cancelTimer();
      if (!this.#dirty && this.#running === undefined) {
        await this.#closeLines(this.persistedCount >= this.#d.history().length);
        return;
      }
    }
    const outcome = (await this.spool("flush_failed", true)) ? "spooled" : "failed";
    await this.#closeLines(false);
    const entries = this.#d.history().length;
    this.#logEvent("meeting_stop", "append", `outcome=${outcome} stage=append entries=${entries}`);
    throw new Error(`Transcript persistence did not reach an idle boundary after ${flushAttempts} attempts`);
  }

  // Writes the whole transcript to the recovery file: at most once per card every 3 s
  // unless forced; a held-back write is made when the window ends. Answers whether it
  // was written now.
  async spool(reason: string, force = false): Promise<boolean> {
    const card = this.#d.card();
    const entries = this.#d.history();
    if (card === undefined || card.id === "" || entries.length === 0) return false;
    const now = this.#d.clock.now();
    const last = this.#spoolWrittenAt.get(card.id);
    this.#spoolReason = reason;
    if (!force && last !== undefined && now - last < spoolThrottleMs) {
      if (this.#spoolTimer === undefined) {
        this.#spoolTimer = this.#d.clock.setTimeout(
          () => {
            this.#spoolTimer = undefined;
            void this.spool(this.#spoolReason);
          },
          last + spoolThrottleMs - now,
        );
      }
      return false;
    }
    if (this.#spoolTimer !== undefined) this.#d.clock.clearTimeout(this.#spoolTimer);
    this.#spoolTimer = undefined;
    this.#spoolWrittenAt.set(card.id, now);
    const conversation = { ...cardArgs(card), entries: entries.map(entryArgs) };
    try {
      await this.#d.invoke("spool_save_conversation", { conversation, reason });
      return true;
    } catch (error) {
      this.#d.log("[Persistence] Could not write the transcript spool:", error);
      return false;
    }
  }

  #logEvent(eventName: string, cls: string, detail: string): void {
    this.#d
      .invoke("persistence_log_event", { eventName, class: cls, detail })
      .catch((error: unknown) => this.#d.log("[Persistence] log event failed", error));
  }

  // Forgets the card at the end of a meeting; nothing pending is left behind.
  reset(): void {
    void this.#closeLines(false);
    this.#cancelTimer();
    if (this.#spoolTimer !== undefined) this.#d.clock.clearTimeout(this.#spoolTimer);
    this.#spoolTimer = undefined;
    this.#seen = "";
    this.#restart(undefined);
  }
}
