// The state saved when a journal is closed, given back when the meeting resumes, and the
// test that keeps a resumed journal from appending again what it already holds.
import { noModePrompt } from "./mode";
import type { TranscriptPair } from "./transcript-sync";
import type { JournalEvent } from "./types";

export interface ResumeState {
  messageIds: string[];
  transcript: TranscriptPair[];
  attachmentRevision: string | null;
  modePrompt: string | null;
}

export const encodeResumeState = (state: ResumeState): string => JSON.stringify(state);

const isPair = (value: unknown): value is TranscriptPair =>
  Array.isArray(value) && value.length === 2 && typeof value[0] === "number" && typeof value[1] === "string";

// Reads a saved state; fields that are missing or of the wrong shape are taken as empty.
// Undefined when the text is not a JSON object.
export function parseResumeState(text: string): ResumeState | undefined {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const v = value as Record<string, unknown>;
  return {
    messageIds: Array.isArray(v.messageIds) ? v.messageIds.filter((id): id is string => typeof id === "string") : [],
    transcript: Array.isArray(v.transcript) ? v.transcript.filter(isPair) : [],
    attachmentRevision: typeof v.attachmentRevision === "string" ? v.attachmentRevision : null,
    modePrompt: typeof v.modePrompt === "string" ? v.modePrompt : null,
  };
}

// A mode prompt the resumed journal need not hear again.
export const isSavedModePrompt = (content: string, state: ResumeState): boolean =>
  content === noModePrompt || content === state.modePrompt;

// Whether the saved journal already holds the event.
export function isSaved(event: JournalEvent, state: ResumeState): boolean {
  switch (event.source) {
    case "typed_question":
    case "assistant_generation":
      return state.messageIds.includes(event.eventId);
    case "mode_prompt":
      return isSavedModePrompt(event.content, state);
    case "transcript_final":
      return state.transcript.some(([timestamp, text]) => timestamp === event.timestamp && text === event.content);
    default:
      return false;
  }
}
