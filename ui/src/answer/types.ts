// The shapes shared by the chat stream client, the paced display and their callers: what a
// caller asks, what the stream reports besides text, what a display run returns, and the
// services the client is given (injected, so tests drive it with fakes).
import type { ProblemReport, WindowServices } from "../shell/window-services";

export interface HistoryTurn {
  role: "user" | "assistant";
  content: string;
}

// What the back end builds the model's instructions from when a screen gives it. Missing
// fields travel as null.
export interface ChatContext {
  mode?: string | null;
  meetingMode?: string | null;
  customModePrompt?: string | null;
  speakerName?: string | null;
  speakerId?: string | null;
  transcript?: string | null;
  relevantContext?: string | null;
  screenContext?: string | null;
  contextIntent?: string | null;
  // Sent as text: a string goes as it is, anything else as its JSON.
  contextPlan?: unknown;
  evidencePack?: unknown;
  attachedFiles?: unknown;
  unifiedMeetingContext?: boolean;
  customSystemPrompt?: string | null;
  isOperationChat?: boolean;
  action?: string | null;
  conversationId?: string | null;
  responseContext?: unknown;
  // The back end takes the revision as text (a context fingerprint); a number is sent as
  // its decimal text.
  transcriptRevision?: string | number | null;
  contextMessageCount?: number | null;
  userProfile?: unknown;
}

export interface Question {
  systemPrompt?: string | null;
  userMessage: string;
  // Base64 images without a data-URL prefix.
  images?: string[];
  history?: HistoryTurn[];
  chatContext?: ChatContext;
  signal?: AbortSignal;
  onMetadata?: (m: StreamMetadata) => void;
  // The whole answer as the back end returned it; not called for a cancelled request.
  onFinal?: (text: string) => void;
}

export type Relevance = "about_me" | "in_domain" | "off_domain" | "silent";

export interface WebSearchSource {
  title: string;
  url: string;
}

export interface WebSearchCitation {
  title: string;
  url: string;
  start_index: number;
  end_index: number;
}

export interface WebSearch {
  status: "searching" | "complete";
  sources: WebSearchSource[];
  citations: WebSearchCitation[];
}

// The continuation record the back end hands out so a later request can build on a
// compacted conversation instead of resending it.
export interface ResponseContext {
  version: 1;
  scope: string;
  cursor?: number;
  covered_message_count?: number;
  item_fingerprint?: string;
  history_fingerprint?: string;
  item: { type: "compaction"; encrypted_content: string; id?: string };
}

export interface StreamMetadata {
  relevance?: Relevance;
  finish_reason?: string | null;
  web_search?: WebSearch;
  response_context?: ResponseContext;
  usage?: unknown;
}

// What a display run returns: the collected answer text (raw, before clean-up) and the
// metadata fields as last seen.
export interface StreamResult {
  text: string;
  relevance?: string;
  finishReason?: string | null;
  webSearch?: WebSearch;
  responseContext?: ResponseContext;
}

export interface AnswerDeps extends WindowServices {
  // Runs the callback on the next animation frame.
  requestFrame: (cb: () => void) => void;
  // One line of the back end's development log.
  devLog: (line: string) => void;
  outputLanguage: () => string;
  report: ProblemReport;
}
