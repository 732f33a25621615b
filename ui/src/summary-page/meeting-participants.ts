// The people of one meeting as the user notes them after it (`db_get_meeting_participants`,
// `db_update_meeting_participants`): the main participant and the others, kept as notes
// only, never linked to transcript voices or voice verification.
import type { Invoke } from "../summary/card";

export interface MeetingPeople {
  main: string;
  others: string[];
}

export function readMeetingPeople(answer: unknown): MeetingPeople {
  const a = (typeof answer === "object" && answer !== null ? answer : {}) as Record<string, unknown>;
  const main = typeof a.mainParticipantName === "string" ? a.mainParticipantName : "";
  const others = Array.isArray(a.otherParticipants)
    ? (a.otherParticipants as unknown[]).filter((n): n is string => typeof n === "string")
    : [];
  return { main, others };
}

// Names typed in one box, split on commas or new lines.
export const splitNames = (text: string): string[] =>
  text
    .split(/[,\n]/)
    .map((n) => n.trim())
    .filter((n) => n !== "");

export async function loadMeetingPeople(invoke: Invoke, conversationId: string): Promise<MeetingPeople> {
  return readMeetingPeople(await invoke("db_get_meeting_participants", { conversationId }));
}

// Saves and answers what the back end stored (it trims names and drops duplicates).
export async function saveMeetingPeople(
  invoke: Invoke,
  conversationId: string,
  people: MeetingPeople,
): Promise<MeetingPeople> {
  const main = people.main.trim();
  const answer = await invoke("db_update_meeting_participants", {
    conversationId,
    mainParticipantName: main === "" ? null : main,
    otherParticipants: people.others,
  });
  return readMeetingPeople(answer);
}
