// A stored meeting card as the interface reads and writes it (`db_get_conversation_by_id`,
// `db_update_conversation`), and the few facts read off it that several screens need.
export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface StoredEntry {
  id: string;
  text: string;
  timestamp: number;
  speakerTag?: string;
  isResumeDivider?: boolean;
}

export interface StoredMessage {
  id: string;
  role: string;
  content: string;
  timestamp: number;
  source?: string | null;
}

export interface StoredCard {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  summary?: string | null;
  transcript?: StoredEntry[];
  messages?: StoredMessage[];
  meetingId?: string | null;
}

// The system message that carries the meeting's verified speaker.
export const verifiedSpeakerPrefix = "[Meeting Meta] Verified speaker name: ";
// A resumed meeting's divider line, e.g. "[--- Resumed at 10:42 ---]".
const resumeMarker = /^\[--- Resumed at .* ---\]$/;

export function isResumeMarker(entry: StoredEntry): boolean {
  return entry.isResumeDivider === true || resumeMarker.test(entry.text.trim());
}

export async function readCard(invoke: Invoke, id: string): Promise<StoredCard | null> {
  const answer = await invoke("db_get_conversation_by_id", { id });
  if (typeof answer !== "object" || answer === null) return null;
  return answer as StoredCard;
}

export function verifiedSpeakerName(card: Pick<StoredCard, "messages">): string | undefined {
  for (const message of card.messages ?? []) {
    if (message.role === "system" && message.content.startsWith(verifiedSpeakerPrefix)) {
      const name = message.content.slice(verifiedSpeakerPrefix.length).trim();
      if (name !== "") return name;
    }
  }
  return undefined;
}

export const nonEmptyEntries = (entries: readonly StoredEntry[] | undefined): StoredEntry[] =>
  (entries ?? []).filter((e) => e.text.trim() !== "");
