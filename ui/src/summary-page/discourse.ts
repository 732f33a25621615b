// Who is who, from the conversation itself: the request to `resolve_discourse_identities`
// (the meeting's turns and the people who may have spoken) and the names its answer
// proposes for the voices nobody has named yet.
import { parsePrefix } from "../live/transcript-prefix";
import type { StoredEntry } from "../summary/card";
import { isResumeMarker } from "../summary/card";
import type { Invitee } from "../summary/request";
import { lineBody, lineVoice } from "./voices";

export const maxTurns = 1500;

export interface DiscourseTurn {
  turn_id: string;
  speaker_cluster_id: string;
  text: string;
}

export interface DiscourseCandidate {
  candidate_id: string;
  name: string;
  email?: string;
  source: "calendar" | "participant";
}

export interface DiscourseRequest {
  meeting_id: string;
  turns: DiscourseTurn[];
  candidates: DiscourseCandidate[];
}

export interface ProposedName {
  name: string;
  // "Identified" when the answer assigned the name, "Likely" otherwise.
  certainty: "Identified" | "Likely";
  evidence: string | undefined;
}

function turnCluster(entry: StoredEntry): string {
  const voice = lineVoice(entry);
  if (voice !== undefined) return voice;
  const mic = parsePrefix(entry.text).kind === "mic" || entry.speakerTag?.trim().toLowerCase() === "mic";
  return mic ? "MIC" : "SPEAKER";
}

export const hasVoiceLines = (entries: readonly StoredEntry[]): boolean =>
  entries.some((e) => !isResumeMarker(e) && lineVoice(e) !== undefined);

export function discourseRequest(
  meetingId: string,
  entries: readonly StoredEntry[],
  invitees: readonly Invitee[],
  otherParticipants: readonly string[],
): DiscourseRequest {
  const turns = entries
    .filter((e) => !isResumeMarker(e) && lineBody(e.text) !== "")
    .slice(0, maxTurns)
    .map((e) => ({ turn_id: e.id, speaker_cluster_id: turnCluster(e), text: lineBody(e.text) }));
  const candidates: DiscourseCandidate[] = [
    ...invitees.map((invitee, i) => ({
      candidate_id: `cal${i}`,
      name: invitee.name ?? invitee.email,
      email: invitee.email,
      source: "calendar" as const,
    })),
    ...otherParticipants.map((name, i) => ({ candidate_id: `p${i}`, name, source: "participant" as const })),
  ];
  return { meeting_id: meetingId, turns, candidates };
}

const text = (value: unknown): string | undefined =>
  typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;

function evidenceOf(value: unknown): string | undefined {
  if (Array.isArray(value)) {
    const parts = (value as unknown[]).map(text).filter((p): p is string => p !== undefined);
    return parts.length > 0 ? parts.join(" ") : undefined;
  }
  return text(value);
}

// The cluster ids a duplicate check names: a bare id, or an object with one or more.
function duplicateClusters(check: unknown): string[] {
  if (typeof check === "string") return [check];
  if (typeof check !== "object" || check === null) return [];
  const c = check as Record<string, unknown>;
  const ids = [c.speaker_cluster_id, c.cluster_id, c.speaker_cluster_ids, c.cluster_ids].flat();
  return ids.filter((id): id is string => typeof id === "string");
}

// The proposed name of each staged voice (keyed by its id as staged). An assignment
// counts when it is resolved, names a staged voice that no duplicate check questions,
// and gives a name that no other voice is given.
export function proposedNames(reply: unknown, stagedIds: readonly string[]): Map<string, ProposedName> {
  const out = new Map<string, ProposedName>();
  if (typeof reply !== "object" || reply === null) return out;
  const r = reply as Record<string, unknown>;
  const list = Array.isArray(r.assignments) ? (r.assignments as unknown[]) : [];
  const checks = Array.isArray(r.duplicate_checks) ? (r.duplicate_checks as unknown[]) : [];
  const questioned = new Set(checks.flatMap(duplicateClusters).map((id) => id.toUpperCase()));
  const staged = new Map(stagedIds.map((id) => [id.toUpperCase(), id]));

  const usable = list.flatMap((item) => {
    if (typeof item !== "object" || item === null) return [];
    const a = item as Record<string, unknown>;
    const cluster = text(a.speaker_cluster_id) ?? text(a.cluster_id);
    const name = text(a.name) ?? text(a.candidate_name);
    const status = text(a.status)?.toUpperCase() ?? "";
    if (cluster === undefined || name === undefined || status === "UNRESOLVED") return [];
    return [{ cluster: cluster.toUpperCase(), name, status, evidence: evidenceOf(a.evidence) }];
  });
  const clustersByName = new Map<string, Set<string>>();
  for (const a of usable) {
    const key = a.name.toLowerCase();
    clustersByName.set(key, (clustersByName.get(key) ?? new Set()).add(a.cluster));
  }
  for (const a of usable) {
    const id = staged.get(a.cluster);
    if (id === undefined || questioned.has(a.cluster) || out.has(id)) continue;
    if ((clustersByName.get(a.name.toLowerCase())?.size ?? 0) > 1) continue;
    out.set(id, { name: a.name, certainty: a.status === "ASSIGNED" ? "Identified" : "Likely", evidence: a.evidence });
  }
  return out;
}
