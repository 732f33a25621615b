// A participant the back end identified by voice ("diarization-identity"): once per
// speaker and runtime, the speaker's earlier meetings are written into the mode's
// participants file and the journal is told where to look.
import type { MeetingPiDeps } from "./deps";
import { logFailure } from "./deps";
import { participantId } from "./event-ids";
import type { JournalEvent } from "./types";

export const identityEventName = "diarization-identity";
export const pastMeetingsLimit = 6;
export const noHistoryText = "_No earlier meetings on record._";
export const failedDossierName = "participants.md (write failed)";

export interface Identity {
  clusterId: string;
  speakerId: string;
  speakerName: string;
}

// Reads a "diarization-identity" payload; undefined unless it names a cluster, a speaker
// id and a name.
export function readIdentity(payload: unknown): Identity | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const p = payload as Record<string, unknown>;
  const text = (value: unknown) => (typeof value === "string" ? value.trim() : "");
  const identity = { clusterId: text(p.cluster_id), speakerId: text(p.speaker_id), speakerName: text(p.speaker_name) };
  return identity.clusterId !== "" && identity.speakerId !== "" && identity.speakerName !== "" ? identity : undefined;
}

export const verifiedContent = (identity: Identity, fileName: string): string =>
  `[System] Verified participant: ${identity.speakerName} (${identity.clusterId}). ` +
  `Their background and past meeting notes are in ${fileName} — search that file before answering ` +
  `questions about earlier meetings with them.`;

export interface ParticipantHost {
  deps: MeetingPiDeps;
  meetingId: string;
  journalId: string;
  modeId(): string;
  valid(): boolean;
  // Speaker ids already handled by this runtime.
  verified: Set<string>;
  enqueue(event: JournalEvent): void;
  flush(): Promise<void>;
}

export async function verifyParticipant(host: ParticipantHost, identity: Identity): Promise<void> {
  const { deps } = host;
  if (host.verified.has(identity.speakerId)) return;
  host.verified.add(identity.speakerId);
  const modeId = host.modeId();
  deps.log(
    `[MeetingAgent] participant_verify_start cluster=${identity.clusterId} name=${identity.speakerName} mode=${modeId}`,
  );
  let history = "";
  try {
    const markdown = await deps.invoke<unknown>("db_get_speaker_context_markdown", {
      speakerId: identity.speakerId,
      limit: pastMeetingsLimit,
      excludeConversationId: host.meetingId,
    });
    if (typeof markdown === "string") history = markdown.trim();
  } catch (error) {
    logFailure(deps, "[MeetingAgent] participant history failed", error);
  }
  if (!host.valid()) {
    deps.log(
      `[MeetingAgent] participant_abandoned reason=runtime_not_current_after_history speaker=${identity.speakerId}`,
    );
    return;
  }
  let fileName = failedDossierName;
  try {
    const written = await deps.invoke<unknown>("write_participant_dossier", {
      modeId,
      speakerId: identity.speakerId,
      clusterId: identity.clusterId,
      speakerName: identity.speakerName,
      summaries: history === "" ? noHistoryText : history,
    });
    const path = (written as { path?: unknown } | null)?.path;
    fileName = typeof path === "string" && path !== "" ? path : "participants.md";
  } catch (error) {
    logFailure(deps, "[MeetingAgent] participant dossier failed", error);
  }
  if (!host.valid()) return;
  host.enqueue({
    source: "participant_verified",
    eventId: participantId(identity.speakerId, host.journalId),
    timestamp: deps.now(),
    content: verifiedContent(identity, fileName),
  });
  try {
    await host.flush();
  } catch (error) {
    logFailure(deps, "[MeetingAgent] participant record failed", error);
  }
}
