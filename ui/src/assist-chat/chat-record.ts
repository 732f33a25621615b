// One chat as the panel holds it (the meeting chat of a session, or the chat outside
// meetings), and its forms for session storage and for the database.
import { ScreenshotStore } from "./screenshots";
import type { ChatSnapshot } from "./snapshot";
import type { ChatMessage } from "./types";

export interface ChatRecord {
  messages: ChatMessage[];
  input: string;
  useScreen: boolean;
  chatError: string | null;
  responseContext?: unknown;
  compactedThroughMessageCount?: number;
  // Requests run only once the chat has been restored.
  restored: boolean;
  screenshots: ScreenshotStore;
  // The user messages sent with a screenshot (the store keeps only the newest images).
  screenshotIds: Set<string>;
  // Agent progress steps per assistant message.
  steps: Map<string, unknown[]>;
}

export function emptyChat(useScreen: boolean, restored: boolean): ChatRecord {
  return {
    messages: [],
    input: "",
    useScreen,
    chatError: null,
    restored,
    screenshots: new ScreenshotStore(),
    screenshotIds: new Set(),
    steps: new Map(),
  };
}

export function chatFromSnapshot(snapshot: ChatSnapshot, useScreen: boolean): ChatRecord {
  const chat = emptyChat(snapshot.useScreenOnSend ?? useScreen, true);
  chat.messages = snapshot.chatMessages;
  chat.input = snapshot.chatInput;
  chat.chatError = snapshot.chatError;
  if (snapshot.responseContext !== undefined) {
    chat.responseContext = snapshot.responseContext;
    chat.compactedThroughMessageCount = snapshot.compactedThroughMessageCount;
  }
  return chat;
}

export function snapshotOf(chat: ChatRecord, messages: ChatMessage[], meeting: boolean): ChatSnapshot {
  const snapshot: ChatSnapshot = { chatMessages: messages, chatInput: chat.input, chatError: chat.chatError };
  if (meeting) snapshot.useScreenOnSend = chat.useScreen;
  if (chat.responseContext !== undefined) {
    snapshot.responseContext = chat.responseContext;
    if (chat.compactedThroughMessageCount !== undefined)
      snapshot.compactedThroughMessageCount = Math.min(chat.compactedThroughMessageCount, messages.length);
  }
  return snapshot;
}

// The messages the database keeps: questions and answers, without failed answers.
export function storedMessages(
  chat: ChatRecord,
): { id: string; role: string; content: string; timestamp: number; actionId?: string }[] {
  return chat.messages
    .filter((m) => m.error !== true && m.content.trim() !== "")
    .map((m) => ({
      id: m.id,
      role: m.role,
      content: m.content,
      timestamp: m.timestamp,
      ...(m.actionId === undefined ? {} : { actionId: m.actionId }),
    }));
}

// The finished messages the answering runtime records.
export const finishedMessages = (chat: ChatRecord): { id: string; role: "user" | "assistant"; content: string }[] =>
  chat.messages
    .filter((m) => m.error !== true && m.content.trim() !== "")
    .map((m) => ({ id: m.id, role: m.role, content: m.content }));
