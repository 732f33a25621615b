// The chat as the window keeps it in session storage (a reload of the page keeps the
// exchange), and the keys it lives under: one per meeting session, one for the chat outside
// meetings, and the current meeting session id.
import { isQuickActionId, type ChatMessage, type RetryPayload } from "./types";

export const chatKeyPrefix = "operation-chat:";
export const generalChatKey = `${chatKeyPrefix}general`;
export const activeSessionKey = `${chatKeyPrefix}active-session-id`;
export const meetingChatKey = (sessionId: string): string => `${chatKeyPrefix}${sessionId}`;

export interface ChatSnapshot {
  chatMessages: ChatMessage[];
  chatInput: string;
  // Kept for the meeting chat only.
  useScreenOnSend?: boolean;
  chatError: string | null;
  responseContext?: unknown;
  compactedThroughMessageCount?: number;
}

export interface SessionStorageLike {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function readRetryPayload(value: unknown): RetryPayload | undefined {
  if (!isRecord(value) || typeof value.prompt !== "string" || typeof value.displayText !== "string") return undefined;
  const payload: RetryPayload = {
    prompt: value.prompt,
    displayText: value.displayText,
    useScreen: value.useScreen === true,
  };
  if (isQuickActionId(value.actionId)) payload.actionId = value.actionId;
  return payload;
}

export function readChatMessage(value: unknown): ChatMessage | undefined {
  if (!isRecord(value) || typeof value.id !== "string" || value.id === "") return undefined;
  if (value.role !== "user" && value.role !== "assistant") return undefined;
  const message: ChatMessage = {
    id: value.id,
    role: value.role,
    content: typeof value.content === "string" ? value.content : "",
    timestamp: typeof value.timestamp === "number" && Number.isFinite(value.timestamp) ? value.timestamp : 0,
  };
  if (isQuickActionId(value.actionId)) message.actionId = value.actionId;
  if (value.error === true) message.error = true;
  if (value.retryable === true) message.retryable = true;
  const retry = readRetryPayload(value.retryPayload);
  if (retry !== undefined) message.retryPayload = retry;
  return message;
}

export const readChatMessages = (value: unknown): ChatMessage[] =>
  Array.isArray(value) ? value.flatMap((m) => readChatMessage(m) ?? []) : [];

// A stored snapshot, undefined when there is none or it cannot be read. The response context
// is kept only in its known shape, and the compaction count only beside it, clamped to the
// number of messages.
export function readSnapshot(
  text: string | null,
  isResponseContext: (value: unknown) => boolean,
): ChatSnapshot | undefined {
  if (text === null) return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (!isRecord(parsed)) return undefined;
  const snapshot: ChatSnapshot = {
    chatMessages: readChatMessages(parsed.chatMessages),
    chatInput: typeof parsed.chatInput === "string" ? parsed.chatInput : "",
    chatError: typeof parsed.chatError === "string" ? parsed.chatError : null,
  };
  if (typeof parsed.useScreenOnSend === "boolean") snapshot.useScreenOnSend = parsed.useScreenOnSend;
  if (parsed.responseContext !== undefined && isResponseContext(parsed.responseContext)) {
    snapshot.responseContext = parsed.responseContext;
    const count = parsed.compactedThroughMessageCount;
    if (typeof count === "number" && Number.isFinite(count)) {
      snapshot.compactedThroughMessageCount = Math.max(0, Math.min(Math.floor(count), snapshot.chatMessages.length));
    }
  }
  return snapshot;
}

// The general chat as it is put aside when a meeting starts: an answer still streaming is
// dropped, and then a question left without its answer.
export function withoutTrailingExchange(messages: readonly ChatMessage[], streaming: boolean): ChatMessage[] {
  const kept = [...messages];
  if (streaming && kept.at(-1)?.role === "assistant") kept.pop();
  if (kept.at(-1)?.role === "user") kept.pop();
  return kept;
}

// Session storage may refuse (quota, privacy mode); the chat goes on without it.
export function storeQuietly(storage: SessionStorageLike, key: string, value: string | null): void {
  try {
    if (value === null) storage.removeItem(key);
    else storage.setItem(key, value);
  } catch {
    // A chat that cannot be kept across a reload is still a working chat.
  }
}

export function readQuietly(storage: SessionStorageLike, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

// At start-up no chat of an earlier run of the page is kept.
export function clearChatSessionKeys(storage: SessionStorageLike): void {
  try {
    const keys: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key?.startsWith(chatKeyPrefix) === true) keys.push(key);
    }
    for (const key of keys) storage.removeItem(key);
  } catch {
    // Nothing to clear when the storage cannot be read.
  }
}
