// The summary request to the back end (`generate_summary`): what it is told about the
// meeting (voice names, the speaker's name, the invitees, the output language) and the
// call itself, tried twice.
import { readStoredNames } from "../speakers/cluster-names";
import { outputLanguageKey } from "../state/languages";
import { type Invoke, type StoredCard, verifiedSpeakerName } from "./card";
import { parseSummaryReply, type ParsedSummary } from "./reply";

export interface SummaryInput {
  transcriptions: string;
  speakerName?: string;
  outputLanguage?: string;
  clusterNames?: Record<string, string>;
  expectedParticipants?: string[];
}

// What the live meeting knows that the stored card may not (yet).
export interface LiveFacts {
  clusterNames?: Record<string, string>;
  invitees?: readonly unknown[];
  verifiedSpeakerName?: string;
  attendeeIdentity?: string;
}

export const summaryAttempts = 2;
export const summaryRetryMs = 500;

export interface Invitee {
  email: string;
  name?: string;
  response?: string;
}

// Calendar invitees as stored: those with an e-mail address.
export function readInvitees(list: unknown): Invitee[] {
  if (!Array.isArray(list)) return [];
  const out: Invitee[] = [];
  for (const item of list as unknown[]) {
    if (typeof item !== "object" || item === null) continue;
    const { email, name, displayName, response } = item as Record<string, unknown>;
    if (typeof email !== "string" || email.trim() === "") continue;
    const invitee: Invitee = { email };
    const shown = typeof name === "string" && name.trim() !== "" ? name : displayName;
    if (typeof shown === "string" && shown.trim() !== "") invitee.name = shown.trim();
    if (typeof response === "string") invitee.response = response;
    out.push(invitee);
  }
  return out;
}

// The one name every named voice shares, if they all share one.
export function sharedClusterName(names: Record<string, string>): string | undefined {
  const distinct = new Set(
    Object.values(names)
      .map((n) => n.trim())
      .filter((n) => n !== ""),
  );
  return distinct.size === 1 ? [...distinct][0] : undefined;
}

export function outputLanguage(storage: Pick<Storage, "getItem"> = localStorage): string | undefined {
  const language = storage.getItem(outputLanguageKey);
  return language === null || language === "" || language === "en" ? undefined : language;
}

export async function buildSummaryInput(
  invoke: Invoke,
  card: StoredCard,
  transcriptions: string,
  live: LiveFacts = {},
  log: (line: string, detail?: unknown) => void = console.warn,
): Promise<SummaryInput> {
  const stored = await invoke("db_get_meeting_cluster_names", { conversationId: card.id }).then(
    readStoredNames,
    (e: unknown) => {
      log("[Summary] db_get_meeting_cluster_names failed", e);
      return {};
    },
  );
  const clusterNames = { ...live.clusterNames, ...stored };
  const invitees = readInvitees(
    live.invitees ??
      (await invoke("db_get_meeting_calendar_attendees", { conversationId: card.id }).catch((e: unknown) => {
        log("[Summary] db_get_meeting_calendar_attendees failed", e);
        return [];
      })),
  );
  const input: SummaryInput = { transcriptions };
  const speaker =
    live.verifiedSpeakerName ?? verifiedSpeakerName(card) ?? live.attendeeIdentity ?? sharedClusterName(clusterNames);
  if (speaker !== undefined && speaker !== "") input.speakerName = speaker;
  const language = outputLanguage();
  if (language !== undefined) input.outputLanguage = language;
  if (Object.keys(clusterNames).length > 0) input.clusterNames = clusterNames;
  const expected = invitees.map((i) => i.name ?? i.email);
  if (expected.length > 0) input.expectedParticipants = expected;
  return input;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// The raw reply, or undefined when every attempt failed or came back empty.
export async function fetchSummaryReply(
  invoke: Invoke,
  input: SummaryInput,
  log: (line: string, detail?: unknown) => void = console.warn,
  sleep: (ms: number) => Promise<void> = wait,
): Promise<string | undefined> {
  for (let attempt = 1; attempt <= summaryAttempts; attempt++) {
    try {
      const reply = await invoke("generate_summary", { ...input });
      const text = typeof reply === "string" ? reply : reply == null ? "" : JSON.stringify(reply);
      if (text.trim() !== "") return text;
      log(`[Summary] generate_summary attempt ${attempt} answered nothing`);
    } catch (error) {
      log(`[Summary] generate_summary attempt ${attempt} failed`, error);
    }
    if (attempt < summaryAttempts) await sleep(summaryRetryMs);
  }
  return undefined;
}

// The parsed summary, or undefined when the service could not be reached or its reply
// did not parse.
export async function requestSummary(
  invoke: Invoke,
  input: SummaryInput,
  log: (line: string, detail?: unknown) => void = console.warn,
  sleep?: (ms: number) => Promise<void>,
): Promise<ParsedSummary | undefined> {
  const reply = await fetchSummaryReply(invoke, input, log, sleep);
  return reply === undefined ? undefined : parseSummaryReply(reply);
}
