// The summary page's own chat about one meeting ("Ask AI"): a question is saved at once,
// answered through the chat stream with the meeting's transcript as context, continued
// once when the answer looks cut off, and saved with the meeting. The chat of each meeting
// is also kept in the window's session storage, so a reload keeps the text being typed
// and an answer whose save failed.
import type { StoredCard, StoredMessage } from "../summary/card";
import { isSummaryChatMessage, summaryChatSource } from "./chat-messages";

export const failedAnswerText = "Something went wrong. Please try again.";
export const continuePrompt =
  "Continue exactly from where you stopped. Return only the remaining part in proper markdown. Do not repeat prior content.";

export interface ChatTurn {
  role: "user" | "assistant";
  content: string;
}

// What the chat hands the chat stream for one question.
export interface SummaryQuestion {
  userMessage: string;
  history: ChatTurn[];
  chatContext: Record<string, unknown>;
  signal: AbortSignal;
  onMetadata: (metadata: { response_context?: unknown }) => void;
}

export interface SummaryChatCache {
  messages: StoredMessage[];
  input: string;
  popoverOpen: boolean;
  responseContext?: unknown;
  compactedThroughMessageCount?: number;
}

export const summaryChatKey = (conversationId: string) => `summary-chat:${conversationId}`;

const isMessage = (value: unknown): value is StoredMessage => {
  if (typeof value !== "object" || value === null) return false;
  const m = value as Record<string, unknown>;
  return (
    typeof m.id === "string" &&
    (m.role === "user" || m.role === "assistant") &&
    typeof m.content === "string" &&
    typeof m.timestamp === "number"
  );
};

// The cached chat of a meeting; anything unreadable counts as an empty chat.
export function readChatCache(
  storage: Pick<Storage, "getItem">,
  conversationId: string,
  validContext: (value: unknown) => boolean,
): SummaryChatCache {
  const empty: SummaryChatCache = { messages: [], input: "", popoverOpen: false };
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage.getItem(summaryChatKey(conversationId)) ?? "null");
  } catch {
    return empty;
  }
  if (typeof parsed !== "object" || parsed === null) return empty;
  const c = parsed as Record<string, unknown>;
  const cache: SummaryChatCache = {
    messages: Array.isArray(c.messages) ? c.messages.filter(isMessage) : [],
    input: typeof c.input === "string" ? c.input : "",
    popoverOpen: c.popoverOpen === true,
  };
  if (validContext(c.responseContext)) {
    cache.responseContext = c.responseContext;
    if (typeof c.compactedThroughMessageCount === "number" && Number.isSafeInteger(c.compactedThroughMessageCount)) {
      cache.compactedThroughMessageCount = Math.max(0, Math.min(c.compactedThroughMessageCount, cache.messages.length));
    }
  }
  return cache;
}

export function writeChatCache(
  storage: Pick<Storage, "setItem">,
  conversationId: string,
  cache: SummaryChatCache,
): void {
  try {
    storage.setItem(summaryChatKey(conversationId), JSON.stringify(cache));
  } catch {
    // A full or unavailable session storage only loses the reload copy.
  }
}

// The card's stored summary-chat messages merged with the cached ones (by id, the
// cached copy winning), in time order, and the cached ones the database lacks.
export function mergeChat(
  card: Pick<StoredCard, "messages">,
  cached: readonly StoredMessage[],
): { messages: StoredMessage[]; unsaved: StoredMessage[] } {
  const stored = (card.messages ?? []).filter((m) => isSummaryChatMessage(m) && isMessage(m));
  const storedIds = new Set(stored.map((m) => m.id));
  const byId = new Map<string, StoredMessage>();
  for (const m of stored) byId.set(m.id, m);
  for (const m of cached) byId.set(m.id, { ...m, source: summaryChatSource });
  const unsaved = cached
    .filter((m) => !storedIds.has(m.id) && m.content.trim() !== "" && m.content !== failedAnswerText)
    .map((m) => ({ ...m, source: summaryChatSource }));
  return { messages: [...byId.values()].sort((a, b) => a.timestamp - b.timestamp), unsaved };
}

const fence = /^\s*```/;
const fenceCount = (text: string) => text.split("\n").filter((line) => fence.test(line)).length;

// An answer as shown while it streams: a "Why this works:" line becomes its heading and
// an open code fence is closed.
export function streamingView(text: string): string {
  let shown = text.replace(/^[ \t]*(?:\*\*)?Why this works:(?:\*\*)?[ \t]*$/gm, "### Why this works");
  if (fenceCount(shown) % 2 === 1) shown += "\n```";
  return shown;
}

const openEndings = new Set(["and", "or", "then", "to", "in", "is", "are", "of", "with", "from", "while", "for", "if"]);
const openLastChars = new Set(["(", "[", "{", ",", ":", ";", "/", "-"]);
const controlStatement = /^\s*(?:if|else if|else|for|foreach|while|do|switch|try|catch|def|function|elif)\b/;

// Whether an answer looks cut off: an open fence, an empty heading as the last line, a
// control statement left open, or a last word or character that cannot end a sentence.
export function looksCutOff(answer: string): boolean {
  const text = answer.trimEnd();
  if (text === "") return false;
  if (fenceCount(text) % 2 === 1) return true;
  const lines = text.split("\n");
  const last = lines[lines.length - 1] ?? "";
  if (/^\s*#{1,6}\s*$/.test(last)) return true;
  if (controlStatement.test(last) && !/[;})\].!?]$/.test(last.trim())) return true;
  if (openLastChars.has(text[text.length - 1] ?? "")) return true;
  const lastWord = /([A-Za-z]+)\W*$/.exec(text)?.[1]?.toLowerCase();
  return lastWord !== undefined && /[A-Za-z]$/.test(text) && openEndings.has(lastWord);
}

export interface SummaryChatDeps {
  ask: (question: SummaryQuestion) => AsyncIterable<string>;
  save: (messages: StoredMessage[]) => Promise<void>;
  now: () => number;
  fingerprint: (text: string) => string;
  validContext: (value: unknown) => boolean;
  log: (line: string, detail?: unknown) => void;
  // Hands a failed answer to the diagnostics report.
  reportFailure: (error: unknown) => void;
}

export interface MeetingFacts {
  conversationId: string;
  transcript: string;
  speakerName: string | undefined;
  userName: string | undefined;
}

export interface SummaryChatState {
  messages: StoredMessage[];
  // The answer being written, shown in place of its message until it ends.
  streamingId: string | undefined;
  responseContext?: unknown;
  compactedThroughMessageCount?: number;
}

// One meeting's summary chat. `update` hands every new state to the view.
export class SummaryChat {
  private state: SummaryChatState;
  private running: AbortController | undefined;

  constructor(
    private readonly deps: SummaryChatDeps,
    initial: Omit<SummaryChatState, "streamingId">,
    private readonly update: (state: SummaryChatState) => void,
  ) {
    this.state = { ...initial, streamingId: undefined };
  }

  current(): SummaryChatState {
    return this.state;
  }

  stop(): void {
    this.running?.abort();
    this.running = undefined;
  }

  private set(change: Partial<SummaryChatState>): void {
    this.state = { ...this.state, ...change };
    this.update(this.state);
  }

  private setAnswer(id: string, content: string): void {
    this.set({ messages: this.state.messages.map((m) => (m.id === id ? { ...m, content } : m)) });
  }

  async ask(text: string, meeting: MeetingFacts): Promise<void> {
    const question = text.trim();
    if (question === "") return;
    this.stop();
    const controller = new AbortController();
    this.running = controller;
    const at = this.deps.now();
    const earlier = this.state.messages.filter((m) => m.content.trim() !== "" && m.content !== failedAnswerText);
    const user: StoredMessage = {
      id: `bv-user-${at}`,
      role: "user",
      content: question,
      timestamp: at,
      source: summaryChatSource,
    };
    const answerId = `bv-assistant-${at}`;
    const answer: StoredMessage = {
      id: answerId,
      role: "assistant",
      content: "",
      timestamp: at + 1,
      source: summaryChatSource,
    };
    this.set({ messages: [...this.state.messages, user, answer], streamingId: answerId });
    this.deps.save([user]).catch((e: unknown) => this.deps.log("[SummaryChat] saving the question failed", e));

    const speaker = meeting.speakerName ?? "Unknown Speaker";
    const history: ChatTurn[] = earlier.map((m) => ({
      role: m.role === "user" ? "user" : "assistant",
      content: m.content,
    }));
    const contextMessageCount = earlier.length + 1;
    let responseContext = this.state.responseContext;
    let covered = this.state.compactedThroughMessageCount;
    const onMetadata = (metadata: { response_context?: unknown }) => {
      if (metadata.response_context === undefined || !this.deps.validContext(metadata.response_context)) return;
      responseContext = metadata.response_context;
      const count = (metadata.response_context as { covered_message_count?: unknown }).covered_message_count;
      covered = typeof count === "number" ? count : contextMessageCount;
    };
    const context = {
      mode: "post_meeting",
      speakerName: speaker,
      speakerId: speaker,
      transcript: meeting.transcript,
      conversationId: meeting.conversationId,
      userProfile: meeting.userName === undefined ? null : { name: meeting.userName },
    };
    const live = () => this.running === controller && !controller.signal.aborted;

    let written = "";
    const stream = async (q: SummaryQuestion) => {
      for await (const piece of this.deps.ask(q)) {
        if (!live()) return;
        written += piece;
        this.setAnswer(answerId, streamingView(written));
      }
    };
    try {
      await stream({
        userMessage: question,
        history,
        chatContext: {
          ...context,
          responseContext: this.state.responseContext ?? null,
          transcriptRevision: this.deps.fingerprint(meeting.transcript),
          contextMessageCount,
        },
        signal: controller.signal,
        onMetadata,
      });
      if (live() && looksCutOff(written)) {
        const partial = written;
        written += written.endsWith("\n") || written.endsWith(" ") ? "" : "\n";
        await stream({
          userMessage: continuePrompt,
          history: [...history, { role: "user", content: question }, { role: "assistant", content: partial }],
          chatContext: { ...context, transcriptRevision: this.deps.fingerprint(meeting.transcript) },
          signal: controller.signal,
          onMetadata,
        });
      }
      if (!live()) return;
      const final = streamingView(written);
      if (final.trim() === "") throw new Error("the answer was empty");
      this.set({
        messages: this.state.messages.map((m) => (m.id === answerId ? { ...m, content: final } : m)),
        streamingId: undefined,
        responseContext,
        compactedThroughMessageCount: covered,
      });
      const saved = this.state.messages.find((m) => m.id === answerId);
      if (saved !== undefined) {
        await this.deps.save([saved]).catch((e: unknown) => this.deps.log("[SummaryChat] saving the answer failed", e));
      }
    } catch (error) {
      if (!live()) return;
      this.deps.log("[SummaryChat] the answer failed", error);
      this.deps.reportFailure(error);
      this.setAnswer(answerId, failedAnswerText);
      this.set({ streamingId: undefined });
    } finally {
      if (this.running === controller) this.running = undefined;
    }
  }
}

// The questions asked before, newest first, each once.
export function recentQuestions(messages: readonly StoredMessage[], limit = 5): string[] {
  const seen = new Set<string>();
  const questions: string[] = [];
  for (const m of [...messages].reverse()) {
    const text = m.content.trim();
    if (m.role !== "user" || text === "" || seen.has(text.toLowerCase())) continue;
    seen.add(text.toLowerCase());
    questions.push(text);
    if (questions.length === limit) break;
  }
  return questions;
}
