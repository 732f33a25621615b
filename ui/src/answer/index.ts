// The answer module's surface: the chat stream client, the paced display of a streamed
// answer, the answer clean-up and citation removal, failure texts and reports, and the
// markdown view of an answer.
export type {
  AnswerDeps,
  ChatContext,
  HistoryTurn,
  Question,
  Relevance,
  ResponseContext,
  StreamMetadata,
  StreamResult,
  WebSearch,
  WebSearchCitation,
  WebSearchSource,
} from "./types";
export { answerDeps } from "./deps";
export { askWithChatStream } from "./chat-stream";
export { askWithGuardrails, outputGuardrails } from "./guardrails";
export { isResponseContext, isStreamMetadata } from "./metadata";
export { contextFingerprint } from "./fingerprint";
export { cleanAnswer } from "./clean-answer";
export { removeCitations } from "./citations";
export type { FailureCode } from "./failures";
export { classifyFailure, failureText, reportAnswerFailure } from "./failures";
export type { AnswerSource, PacedRun } from "./paced-display";
export { runPacedDisplay } from "./paced-display";
export { AnswerMarkdown } from "./AnswerMarkdown";
export type { AnswerMarkdownProps } from "./AnswerMarkdown";
export { errorMessage } from "./errors";
