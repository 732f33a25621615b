// What the chat needs from the modules that produce answers, as small interfaces: the
// Meeting Pi runtimes (the live meeting one and the general one) and the chat stream with
// its paced display and answer clean-up. The window's wiring hands in the real ones; tests
// hand in fakes.
import type { ComponentType } from "react";

export interface RuntimeAnswerOptions {
  action?: string | null;
  userProfile?: unknown;
  recentWords?: string | null;
  accountName?: string | null;
  images?: string[];
  signal?: AbortSignal;
  onStep?: (step: unknown) => void;
}

export interface AnswerRuntime {
  answer(
    prompt: string,
    options: RuntimeAnswerOptions,
    userMessageId: string,
    partialLines: readonly string[],
  ): AsyncIterable<string>;
  recordAnswer(text: string, assistantMessageId: string): Promise<void>;
  syncTranscript(lines: readonly { id: string; text: string; timestamp: number }[]): void;
  syncMessages(messages: readonly { id: string; role: "user" | "assistant"; content: string }[]): void;
  abort(): void;
}

export interface ChatRuntimes {
  setLive(session: { meetingId: string; resume: boolean } | null): void;
  live(): AnswerRuntime | null;
  // Activation brings the general runtime up to date, with the chat's finished messages.
  setGeneralActive(
    active: boolean,
    messages?: readonly { id: string; role: "user" | "assistant"; content: string }[],
  ): void;
  // Throws "Please sign in to use chat" or "General chat is not active".
  general(): AnswerRuntime;
  resetGeneral(): void;
  setMode(modeId: string, modePrompt: string): void;
  userChanged(userId: string | null): void;
  dispose(): void;
}

export interface ChatContext {
  mode?: string | null;
  transcript?: string | null;
  unifiedMeetingContext?: boolean;
  isOperationChat?: boolean;
  action?: string | null;
  conversationId?: string | null;
}

export interface AnswerQuestion {
  userMessage: string;
  images?: string[];
  chatContext?: ChatContext;
  signal?: AbortSignal;
}

export interface PacedRun {
  question: AnswerQuestion;
  assistantMessageId: string;
  // Receives the cleaned answer text whenever it changes.
  show: (text: string) => void;
  flags: { streamStarted: boolean };
  isCurrent: () => boolean;
  source?: AsyncIterable<string>;
  clickTime?: number;
  onWebSearch?: (search: { status: string }) => void;
}

export interface AnswerKit {
  runPacedDisplay(run: PacedRun): Promise<{ text: string; responseContext?: unknown }>;
  // The chat stream with its guardrails.
  ask(question: AnswerQuestion): AsyncIterable<string>;
  cleanAnswer(text: string): string;
  failureText(error: unknown): string;
  reportFailure(error: unknown, action: string, meetingRunning: boolean): void;
  isResponseContext(value: unknown): boolean;
}

export type AnswerViewProps = { text: string; speakable?: boolean };
export type AnswerView = ComponentType<AnswerViewProps>;
