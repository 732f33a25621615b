// Reading a stored meeting card for a resume: the lines to restore (the stored transcript,
// or the card's own user messages when it has none) with their restored ids, and the
// verified speaker name the card remembers.
import { parsePrefix } from "../live/transcript-prefix";
import { restoredEntryId } from "./ids";
import type { SavedEntry } from "./transcript-saver";

export const verifiedSpeakerMarker = "[Meeting Meta] Verified speaker name: ";
export const noTranscriptError = "This meeting has no saved transcript and can't be resumed.";
export const missingCardError = "This conversation no longer exists.";
export const alreadyRunningError = "A meeting is already running. End it before resuming.";

export interface StoredCard {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  meetingId: string | null;
  transcript: SavedEntry[];
  messages: { role: string; content: string; timestamp: number; source: string | null }[];
}

const isRecord = (x: unknown): x is Record<string, unknown> => typeof x === "object" && x !== null;
const num = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : 0);
const str = (x: unknown) => (typeof x === "string" ? x : "");

// The card as db_get_conversation_by_id answers it; undefined when there is none.
export function readStoredCard(value: unknown): StoredCard | undefined {
  if (!isRecord(value) || typeof value.id !== "string") return undefined;
  const transcript = (Array.isArray(value.transcript) ? value.transcript : []).flatMap((e): SavedEntry[] => {
    if (!isRecord(e) || typeof e.text !== "string") return [];
    const entry: SavedEntry = { id: str(e.id), text: e.text, timestamp: num(e.timestamp) };
    if (typeof e.speakerTag === "string") entry.speakerTag = e.speakerTag;
    if (e.isResumeDivider === true) entry.isResumeDivider = true;
    return [entry];
  });
  const messages = (Array.isArray(value.messages) ? value.messages : []).flatMap((m) =>
    isRecord(m)
      ? [
          {
            role: str(m.role),
            content: str(m.content),
            timestamp: num(m.timestamp),
            source: typeof m.source === "string" ? m.source : null,
          },
        ]
      : [],
  );
  return {
    id: value.id,
    title: str(value.title),
    createdAt: num(value.createdAt),
    updatedAt: num(value.updatedAt),
    meetingId: typeof value.meetingId === "string" ? value.meetingId : null,
    transcript,
    messages,
  };
}

// The lines of an old card without a transcript: its user messages that were spoken (not
// asked in the summary or the assist chat, not the verified-speaker marker), by time.
export function spokenMessages(card: StoredCard): { text: string; timestamp: number }[] {
  return card.messages
    .filter(
      (m) =>
        m.role === "user" &&
        m.source !== "summary_chat" &&
        m.source !== "meeting_assist" &&
        !m.content.startsWith(verifiedSpeakerMarker),
    )
    .sort((a, b) => a.timestamp - b.timestamp)
    .map((m) => ({ text: m.content, timestamp: m.timestamp }));
}

// The lines a resume restores, with restored ids; empty when there is nothing to resume.
export function restoredEntries(card: StoredCard): SavedEntry[] {
  let lines: SavedEntry[] = card.transcript;
  if (lines.length === 0) lines = spokenMessages(card).map((m) => ({ id: "", ...m }));
  return lines.map((line, index) => ({ ...line, id: restoredEntryId(card.id, index, line.timestamp) }));
}

// The verified speaker's name the card remembers, when no line names a voice.
export function rememberedSpeakerName(card: StoredCard, entries: readonly SavedEntry[]): string | undefined {
  if (entries.some((e) => e.speakerTag !== undefined || parsePrefix(e.text).voice !== undefined)) return undefined;
  const marker = card.messages.find((m) => m.role === "system" && m.content.startsWith(verifiedSpeakerMarker));
  const name = marker?.content.slice(verifiedSpeakerMarker.length).trim();
  return name === undefined || name === "" ? undefined : name;
}
