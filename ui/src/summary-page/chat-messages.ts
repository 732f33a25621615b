// The questions and answers about a meeting that the Ask AI tab lists: the live assist
// chat of the meeting (`db_get_meeting_chat_messages`) and the summary chat stored on
// the card (source "summary_chat"), in time order.
import type { StoredCard, StoredMessage } from "../summary/card";
import { isChatLine } from "./copy-text";

export const summaryChatSource = "summary_chat";

// The summary chat's own messages among the card's: the card also stores the lines'
// mirroring messages under the same source, which are transcript, not chat.
export const isSummaryChatMessage = (m: Pick<StoredMessage, "id" | "source">): boolean =>
  m.source === summaryChatSource && (m.id.startsWith("bv-user-") || m.id.startsWith("bv-assistant-"));

export function readChatMessages(answer: unknown): StoredMessage[] {
  if (!Array.isArray(answer)) return [];
  return (answer as unknown[]).flatMap((item) => {
    if (typeof item !== "object" || item === null) return [];
    const m = item as Record<string, unknown>;
    if (typeof m.id !== "string" || typeof m.role !== "string" || typeof m.content !== "string") return [];
    const message: StoredMessage = {
      id: m.id,
      role: m.role,
      content: m.content,
      timestamp: typeof m.timestamp === "number" ? m.timestamp : 0,
    };
    if (typeof m.source === "string") message.source = m.source;
    return [message];
  });
}

export function meetingChat(
  live: readonly StoredMessage[],
  card: Pick<StoredCard, "messages"> | undefined,
): StoredMessage[] {
  const byId = new Map<string, StoredMessage>();
  for (const m of live) byId.set(m.id, m);
  for (const m of card?.messages ?? []) {
    if (isSummaryChatMessage(m) && !byId.has(m.id)) byId.set(m.id, m);
  }
  return [...byId.values()]
    .filter((m) => isChatLine(m) && m.content.trim() !== "")
    .sort((a, b) => a.timestamp - b.timestamp);
}
