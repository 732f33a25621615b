// The arguments of one `chat_stream_response` call, built from a question. Every key the
// command takes is present; what the question does not give is null, so the back end sees
// the same set of keys on every request.
import type { ChatContext, HistoryTurn, Question } from "./types";

// The longest custom system prompt sent; longer ones are cut.
export const customSystemPromptLimit = 32_000;

// A cut that would split a surrogate pair drops the lone half instead of sending it.
function cut(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const code = text.charCodeAt(limit - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? limit - 1 : limit);
}

function historyText(history: HistoryTurn[] | undefined): string | null {
  if (history === undefined || history.length === 0) return null;
  return JSON.stringify(history.map((t) => ({ role: t.role, content: [{ type: "text", text: t.content }] })));
}

function imageArg(images: string[] | undefined): string | string[] | null {
  if (images === undefined || images.length === 0) return null;
  return images.length === 1 ? images[0]! : images;
}

// The command takes these as text; callers may hand over structured values.
function asText(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  return typeof value === "string" ? value : JSON.stringify(value);
}

function contextArgs(c: ChatContext): Record<string, unknown> {
  return {
    mode: c.mode ?? null,
    meetingMode: c.meetingMode ?? null,
    customModePrompt: c.customModePrompt ?? null,
    speakerName: c.speakerName ?? null,
    speakerId: c.speakerId ?? null,
    transcript: c.transcript ?? null,
    relevantContext: c.relevantContext ?? null,
    screenContext: c.screenContext ?? null,
    contextIntent: c.contextIntent ?? null,
    contextPlan: asText(c.contextPlan),
    evidencePack: asText(c.evidencePack),
    attachedFiles: asText(c.attachedFiles),
    unifiedMeetingContext: c.unifiedMeetingContext === true,
    customSystemPrompt:
      c.customSystemPrompt === undefined || c.customSystemPrompt === null
        ? null
        : cut(c.customSystemPrompt, customSystemPromptLimit),
    isOperationChat: c.isOperationChat ?? null,
    action: c.action ?? null,
    conversationId: c.conversationId ?? null,
    responseContext: c.responseContext ?? null,
    transcriptRevision:
      c.transcriptRevision === undefined || c.transcriptRevision === null ? null : String(c.transcriptRevision),
    contextMessageCount: c.contextMessageCount ?? null,
    userProfile: c.userProfile ?? null,
  };
}

export function chatStreamArgs(q: Question, requestId: string, outputLanguage: string): Record<string, unknown> {
  return {
    userMessage: q.userMessage,
    systemPrompt: q.systemPrompt ?? null,
    imageBase64: imageArg(q.images),
    history: historyText(q.history),
    ...contextArgs(q.chatContext ?? {}),
    outputLanguage,
    requestId,
  };
}
