// The records the assist chat holds: its messages, the requests waiting to run, and what a
// failed answer keeps so that it can be asked again.

export const quickActionIds = ["assist", "what-to-say", "followup", "recap"] as const;
export type QuickActionId = (typeof quickActionIds)[number];

export const isQuickActionId = (value: unknown): value is QuickActionId =>
  typeof value === "string" && (quickActionIds as readonly string[]).includes(value);

// What a failed answer keeps to be put back into the queue.
export interface RetryPayload {
  prompt: string;
  displayText: string;
  actionId?: QuickActionId;
  useScreen: boolean;
}

export interface ChatMessage {
  // "user-" or "assistant-", the send time in Unix ms, "-" and the request generation.
  id: string;
  role: "user" | "assistant";
  // For a quick action's question, the action's bubble label.
  content: string;
  timestamp: number;
  actionId?: QuickActionId;
  error?: boolean;
  retryable?: boolean;
  retryPayload?: RetryPayload;
}

export interface QueuedRequest {
  requestId: number;
  kind: "typed" | "action";
  // The text the model receives.
  prompt: string;
  // The text the question bubble shows.
  displayText: string;
  actionId?: QuickActionId;
  useScreen: boolean;
  // When the user asked (Unix ms), for the latency lines and the user's recent words.
  clickTime: number;
}

// A transcript line as the meeting holds it.
export interface TranscriptLine {
  id: string;
  text: string;
  timestamp: number;
  isResumeDivider?: boolean;
}

export type SpeechReadiness = "unknown" | "speech_active" | "confirmed_silent";
