// The insight on one transcript bubble, beside the chat's own requests: one at a time (a new
// one aborts the running one), answered by the live meeting runtime during a meeting and by
// the chat stream outside one, streamed into a card under the bubble.
import {
  insightAnswerId,
  insightFailureText,
  insightQuestionId,
  insightTranscript,
  insightUserMessage,
  meetingInsightPrompt,
  withoutEmoji,
} from "./insight";
import type { AnswerKit, ChatRuntimes } from "./services";

export interface InsightState {
  // The transcript row the card sits under.
  rowId: string;
  insightId: string;
  text: string;
  status: "running" | "done" | "failed";
}

export interface InsightDeps {
  randomUUID(): string;
  runtimes: ChatRuntimes;
  answers: AnswerKit;
  // The meeting session id, null outside a meeting.
  sessionId(): string | null;
  profile(): { userProfile: unknown; accountName: string | null };
  warn(line: string, detail?: unknown): void;
  changed(): void;
}

export interface InsightRequest {
  rowId: string;
  // The bubble's text with its speaker prefix.
  text: string;
  // The earlier transcript lines, oldest first.
  before: readonly string[];
}

export class InsightRunner {
  readonly #d: InsightDeps;
  #state: InsightState | null = null;
  #abort: AbortController | undefined;

  constructor(deps: InsightDeps) {
    this.#d = deps;
  }

  get state(): InsightState | null {
    return this.#state;
  }

  ask(request: InsightRequest): void {
    this.#abort?.abort();
    const abort = new AbortController();
    this.#abort = abort;
    const insightId = this.#d.randomUUID();
    this.#state = { rowId: request.rowId, insightId, text: "", status: "running" };
    this.#d.changed();
    void this.#run(request, insightId, abort.signal);
  }

  // Closing the card aborts its request.
  close(): void {
    this.#abort?.abort();
    this.#abort = undefined;
    this.#state = null;
    this.#d.changed();
  }

  #isCurrent(insightId: string, signal: AbortSignal): boolean {
    return !signal.aborted && this.#state?.insightId === insightId;
  }

  #update(insightId: string, change: Partial<InsightState>): void {
    if (this.#state?.insightId !== insightId) return;
    this.#state = { ...this.#state, ...change };
    this.#d.changed();
  }

  async #run(request: InsightRequest, insightId: string, signal: AbortSignal): Promise<void> {
    const d = this.#d;
    const line = withoutEmoji(request.text);
    const sessionId = d.sessionId();
    let whole = "";
    try {
      let source: AsyncIterable<string>;
      let record: ((text: string) => Promise<void>) | undefined;
      if (sessionId !== null) {
        const runtime = d.runtimes.live();
        if (runtime === null) throw new Error("Meeting assistant is not ready");
        const { userProfile, accountName } = d.profile();
        source = runtime.answer(
          meetingInsightPrompt(request.rowId, line),
          { action: null, userProfile, accountName, signal },
          insightQuestionId(insightId),
          [],
        );
        record = (text) => runtime.recordAnswer(text, insightAnswerId(insightId));
      } else {
        source = d.answers.ask({
          userMessage: insightUserMessage,
          chatContext: {
            mode: "live_meeting",
            isOperationChat: true,
            transcript: insightTranscript(request.before, line),
            conversationId: null,
          },
          signal,
        });
      }
      for await (const piece of source) {
        if (!this.#isCurrent(insightId, signal)) return;
        whole += piece;
        this.#update(insightId, { text: d.answers.cleanAnswer(whole) });
      }
      if (!this.#isCurrent(insightId, signal)) return;
      const text = d.answers.cleanAnswer(whole);
      this.#update(insightId, { text, status: "done" });
      record?.(text).catch((e: unknown) => d.warn("[Chat] recording the insight failed", e));
    } catch (error) {
      if (!this.#isCurrent(insightId, signal)) return;
      d.warn("[Chat] insight failed", error);
      this.#update(insightId, { text: insightFailureText, status: "failed" });
    }
  }
}
