// Naming the voices of a meeting that nobody has named yet: the staged voices
// (`list_staged_clusters`), the claim that names one (`claim_cluster_speaker`), and the
// names the conversation itself suggests (`resolve_discourse_identities`).
import type { Invoke, StoredCard } from "../summary/card";
import { readInvitees } from "../summary/request";
import type { ProposedName } from "./discourse";
import { discourseRequest, proposedNames } from "./discourse";
import { errorText } from "./card-write";
import { readMeetingPeople } from "./meeting-participants";

export function readStagedIds(answer: unknown): string[] {
  if (!Array.isArray(answer)) return [];
  return (answer as unknown[]).flatMap((row) => {
    const id = typeof row === "object" && row !== null ? (row as { cluster_id?: unknown }).cluster_id : undefined;
    return typeof id === "string" && id !== "" ? [id] : [];
  });
}

export async function listStagedVoices(invoke: Invoke, conversationId: string): Promise<string[]> {
  return readStagedIds(await invoke("list_staged_clusters", { conversationId }));
}

export async function claimVoice(
  invoke: Invoke,
  conversationId: string,
  clusterId: string,
  name: string,
): Promise<void> {
  await invoke("claim_cluster_speaker", { conversationId, clusterId, name, asNewPerson: null });
}

// The names the conversation suggests for the staged voices; none when asking fails.
export async function suggestedByConversation(
  invoke: Invoke,
  card: StoredCard,
  stagedIds: readonly string[],
  log: (line: string, detail?: unknown) => void,
): Promise<Map<string, ProposedName>> {
  const [attendees, people] = await Promise.all([
    invoke("db_get_meeting_calendar_attendees", { conversationId: card.id }).catch((e: unknown) => {
      log("[Summary] db_get_meeting_calendar_attendees failed", errorText(e));
      return [];
    }),
    invoke("db_get_meeting_participants", { conversationId: card.id }).catch((e: unknown) => {
      log("[Summary] db_get_meeting_participants failed", errorText(e));
      return null;
    }),
  ]);
  const request = discourseRequest(
    card.id,
    card.transcript ?? [],
    readInvitees(attendees),
    readMeetingPeople(people).others,
  );
  try {
    return proposedNames(await invoke("resolve_discourse_identities", { request }), stagedIds);
  } catch (error) {
    log("[Summary] resolve_discourse_identities failed", errorText(error));
    return new Map();
  }
}
