// The form of the chat stream that screens use. Without a chat context the caller's system
// prompt gets the output guardrails appended; with one, no system prompt is sent, because
// the back end builds it from the context. Failures carry a fixed prefix.
import { askWithChatStream } from "./chat-stream";
import { errorMessage } from "./errors";
import type { AnswerDeps, Question } from "./types";

export const outputGuardrails =
  "Strict output guardrails: Answer only what the user asked. Do not add extra examples or sections unless " +
  "explicitly requested. Keep output in valid markdown. Use short bullets for lists, options, questions, or " +
  "multi-part answers when that improves readability. If code is present, always use fenced blocks with language " +
  "tags and close all fences.";

export async function* askWithGuardrails(deps: AnswerDeps, q: Question): AsyncGenerator<string> {
  const systemPrompt = q.chatContext
    ? null
    : q.systemPrompt
      ? `${q.systemPrompt} ${outputGuardrails}`
      : outputGuardrails;
  try {
    yield* askWithChatStream(deps, { ...q, systemPrompt });
  } catch (e) {
    throw new Error(`Error in fetchAIResponse: ${errorMessage(e)}`, { cause: e });
  }
}
