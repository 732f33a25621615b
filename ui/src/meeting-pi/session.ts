// The worker session of one journal: the sync that brings the back end's worker up to
// date (with the ids of the events the worker already knows because this runtime asked or
// answered them), the prompts, which run one after another, and the abort and end of the
// worker. Once disposed, syncs and prompts fail with "Meeting agent session is disposed".
import type { MeetingPiDeps } from "./deps";
import { logFailure } from "./deps";
import { disposedText } from "./texts";

export interface SessionScope {
  meetingId: string;
  journalId: string;
}

// One place in the line of prompts. `previous` settles when the prompt before it has
// finished; `finish` lets the next one go, at once or once `after` settles.
export interface PromptTurn {
  previous: Promise<void>;
  finish(after?: Promise<unknown>): void;
}

export class PiSession {
  readonly #deps: MeetingPiDeps;
  readonly #scope: SessionScope;
  readonly #owned = new Set<string>();
  #prompts: Promise<void> = Promise.resolve();
  #inFlight = 0;
  #disposed = false;
  // The size of the worker's context, as the last sync reported it.
  contextChars = 0;

  constructor(deps: MeetingPiDeps, scope: SessionScope) {
    this.#deps = deps;
    this.#scope = scope;
  }

  get disposed(): boolean {
    return this.#disposed;
  }

  // An event the worker knows without reading it from the journal.
  own(eventId: string): void {
    if (!this.#disposed) this.#owned.add(eventId);
  }

  // Syncs the worker from `fromOffset`; answers the next offset.
  async sync(fromOffset: number, modeId: string): Promise<number> {
    this.#check();
    const owned = [...this.#owned];
    const reply = await this.#deps.invoke<unknown>("meeting_pi_sync", {
      ...this.#scope,
      fromOffset,
      modeId: modeId === "" ? null : modeId,
      replace: false,
      ownedEventIds: owned,
    });
    for (const id of owned) this.#owned.delete(id);
    const { nextOffset, contextChars } = (reply ?? {}) as { nextOffset?: unknown; contextChars?: unknown };
    if (typeof contextChars === "number") this.contextChars = contextChars;
    return typeof nextOffset === "number" ? nextOffset : fromOffset;
  }

  enterPrompt(): PromptTurn {
    const previous = this.#prompts;
    let release!: () => void;
    this.#prompts = new Promise<void>((resolve) => (release = resolve));
    let finished = false;
    return {
      previous,
      finish(after) {
        if (finished) return;
        finished = true;
        if (after === undefined) release();
        else void after.then(release, release);
      },
    };
  }

  // Sends a prompt; answers the worker's whole answer text.
  prompt(args: Record<string, unknown>): Promise<string> {
    this.#check();
    this.#inFlight++;
    const call = this.#deps.invoke<string>("meeting_pi_prompt", { ...this.#scope, ...args });
    void call.then(
      () => this.#inFlight--,
      () => this.#inFlight--,
    );
    return call;
  }

  // Aborts the running prompt, if one was sent and has not finished.
  abort(): void {
    if (this.#inFlight === 0) return;
    this.#deps
      .invoke("meeting_pi_abort", { ...this.#scope })
      .catch((error: unknown) => logFailure(this.#deps, "[MeetingPi] Native cancellation failed", error));
  }

  // Ends the worker; later syncs and prompts fail.
  async dispose(): Promise<void> {
    if (this.#disposed) return;
    this.#disposed = true;
    this.#owned.clear();
    try {
      await this.#deps.invoke("meeting_pi_end", { ...this.#scope });
    } catch (error) {
      logFailure(this.#deps, "[MeetingPi] Native session cleanup failed", error);
    }
  }

  #check(): void {
    if (this.#disposed) throw new Error(disposedText);
  }
}
