// Writing a whole meeting card back (`db_update_conversation`) after the page changed its
// summary or its text: the card goes as read, with its transcript and every message (the
// summary chat's included), and without the keys that hold nothing.
import type { Invoke, StoredCard } from "../summary/card";

export interface Notice {
  title: string;
  description: string;
  variant: "success" | "error" | "warning" | "info";
}

export function cardRecord(card: StoredCard): Record<string, unknown> {
  const record: Record<string, unknown> = {
    id: card.id,
    title: card.title,
    createdAt: card.createdAt,
    updatedAt: card.updatedAt,
  };
  if (typeof card.summary === "string") record.summary = card.summary;
  if (card.transcript !== undefined) record.transcript = card.transcript;
  if (typeof card.meetingId === "string" && card.meetingId !== "") record.meetingId = card.meetingId;
  if (card.messages !== undefined) record.messages = card.messages;
  return record;
}

export async function writeCard(invoke: Invoke, card: StoredCard): Promise<void> {
  await invoke("db_update_conversation", { conversation: cardRecord(card) });
}

export const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));
