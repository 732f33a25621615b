// The meeting card behind the summary page, and whether its summary is still being made.
//
// States: loading → card (its summary ready, or pending while the page awaits it) or
// missing (not in the database; when the page awaits a summary, the recovery spool is
// asked whether it holds the meeting) or failed (the read itself failed).
// While pending the card is read again every 1.5 s until it has a summary; the page stops
// waiting after 90 s. "summary-ready" for this card reads it again (with the speaker's
// name the event carries) and ends the wait; "spool-reconciled" for it reads it again.
// Reads are applied in the order they were started, and a change the page made itself
// wins over a read that was already under way.
import type { Invoke, StoredCard } from "../summary/card";
import { readCard } from "../summary/card";
import { errorText } from "./card-write";

export const pollIntervalMs = 1500;
export const pendingLimitMs = 90_000;

export type SpoolState = "checking" | { path: string } | "none";

export interface LoaderState {
  phase: "loading" | "card" | "missing" | "failed";
  card: StoredCard | undefined;
  pending: boolean;
  // Only for a missing card the page was awaiting.
  spool: SpoolState | undefined;
  error: string | undefined;
  // The speaker's name from "summary-ready", which may be newer than the card's.
  speakerName: string | undefined;
  // Goes up each time the meeting's chat should be read again.
  chatRevision: number;
}

export interface LoaderClock {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface LoaderDeps {
  invoke: Invoke;
  clock: LoaderClock;
  log(line: string, detail?: unknown): void;
}

export const hasSummary = (card: StoredCard | undefined): boolean =>
  typeof card?.summary === "string" && card.summary.trim() !== "";

const text = (value: unknown): string | undefined =>
  typeof value === "string" && value.trim() !== "" ? value : undefined;

export class SummaryLoader {
  readonly #deps: LoaderDeps;
  readonly #id: string;
  readonly #awaiting: boolean;
  #state: LoaderState = {
    phase: "loading",
    card: undefined,
    pending: false,
    spool: undefined,
    error: undefined,
    speakerName: undefined,
    chatRevision: 0,
  };
  readonly #listeners = new Set<() => void>();
  #started = 0;
  #applied = 0;
  #poll: unknown;
  #giveUp: unknown;
  #stopped = false;

  constructor(deps: LoaderDeps, conversationId: string, awaiting: boolean) {
    this.#deps = deps;
    this.#id = conversationId;
    this.#awaiting = awaiting;
  }

  state(): LoaderState {
    return this.#state;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #set(change: Partial<LoaderState>): void {
    if (this.#stopped) return;
    this.#state = { ...this.#state, ...change };
    for (const listener of [...this.#listeners]) listener();
  }

  // Reads the card; again after stop.
  async start(): Promise<void> {
    this.#stopped = false;
    const read = await this.#read();
    if (read === undefined) return;
    if ("error" in read) {
      this.#set({ phase: "failed", error: read.error });
      return;
    }
    if (read.card === null) {
      await this.#missing();
      return;
    }
    const pending = this.#awaiting && !hasSummary(read.card);
    this.#set({ phase: "card", card: read.card, pending });
    if (pending) this.#wait();
  }

  // Ends waiting and drops the answers still under way.
  stop(): void {
    this.#stopWaiting();
    this.#stopped = true;
    this.#applied = ++this.#started;
  }

  // A change the page made and saved itself.
  setCard(card: StoredCard): void {
    this.#applied = ++this.#started;
    this.#set({ phase: "card", card });
  }

  onSummaryReady(payload: unknown): void {
    const p = (typeof payload === "object" && payload !== null ? payload : {}) as Record<string, unknown>;
    if (p.conversationId !== this.#id) return;
    const speakerName = text(p.speakerName);
    void this.#read().then((read) => {
      this.#stopWaiting();
      let card = read !== undefined && !("error" in read) && read.card !== null ? read.card : this.#state.card;
      // The card may not hold the summary when saving it failed; the event still does.
      const summary = text(p.summary);
      if (card !== undefined && !hasSummary(card) && summary !== undefined) {
        card = { ...card, summary, title: text(p.title) ?? card.title };
      }
      this.#set({
        ...(card === undefined ? {} : { phase: "card" as const, card }),
        pending: false,
        speakerName: speakerName ?? this.#state.speakerName,
        chatRevision: this.#state.chatRevision + 1,
      });
    });
  }

  onSpoolReconciled(payload: unknown): void {
    const id =
      typeof payload === "object" && payload !== null
        ? (payload as { conversationId?: unknown }).conversationId
        : undefined;
    if (id !== this.#id) return;
    void this.#read().then((read) => {
      if (read === undefined || "error" in read || read.card === null) return;
      this.#set({ phase: "card", card: read.card, spool: undefined, error: undefined });
    });
  }

  // The card, null when it does not exist, the error text when the read failed; undefined
  // when a later read or change was applied first.
  async #read(): Promise<{ card: StoredCard | null } | { error: string } | undefined> {
    const mine = ++this.#started;
    let result: { card: StoredCard | null } | { error: string };
    try {
      result = { card: await readCard(this.#deps.invoke, this.#id) };
    } catch (error) {
      this.#deps.log("[Summary] db_get_conversation_by_id failed", errorText(error));
      result = { error: errorText(error) };
    }
    if (this.#stopped || mine < this.#applied) return undefined;
    this.#applied = mine;
    return result;
  }

  async #missing(): Promise<void> {
    if (!this.#awaiting) {
      this.#set({ phase: "missing" });
      return;
    }
    this.#set({ phase: "missing", spool: "checking" });
    let path: unknown = null;
    try {
      path = await this.#deps.invoke("spool_status", { conversationId: this.#id });
    } catch (error) {
      this.#deps.log("[Summary] spool_status failed", errorText(error));
    }
    if (this.#state.phase !== "missing") return;
    this.#set({ spool: typeof path === "string" && path !== "" ? { path } : "none" });
  }

  #wait(): void {
    const { clock } = this.#deps;
    this.#poll = clock.setInterval(() => void this.#pollOnce(), pollIntervalMs);
    this.#giveUp = clock.setTimeout(() => {
      this.#stopWaiting();
      this.#set({ pending: false });
    }, pendingLimitMs);
  }

  async #pollOnce(): Promise<void> {
    const read = await this.#read();
    if (read === undefined || "error" in read || read.card === null || !this.#state.pending) return;
    if (hasSummary(read.card)) {
      this.#stopWaiting();
      this.#set({ card: read.card, pending: false });
    }
  }

  #stopWaiting(): void {
    const { clock } = this.#deps;
    if (this.#poll !== undefined) clock.clearInterval(this.#poll);
    if (this.#giveUp !== undefined) clock.clearTimeout(this.#giveUp);
    this.#poll = undefined;
    this.#giveUp = undefined;
  }
}
