// The summary of a meeting that just stopped, made in the main window: the transcript is
// saved to the card, the summary window opens on the meeting's page while the back end
// writes the summary, and the summary is saved, read back and announced. When the
// database refuses, the meeting goes to the recovery spool and the user is told so.
import { fallbackSummary } from "./fallback";
import {
  type Invoke,
  isResumeMarker,
  nonEmptyEntries,
  readCard,
  type StoredCard,
  type StoredEntry,
  type StoredMessage,
  verifiedSpeakerPrefix,
} from "./card";
import { buildSummaryInput, fetchSummaryReply, type LiveFacts, readInvitees } from "./request";
import { parseSummaryReply, type ParsedSummary } from "./reply";
import type { ToastOptions } from "../shell/toasts";

export interface SummaryStopDeps {
  invoke: Invoke;
  emit: (event: string, payload: unknown) => void;
  emitTo: (label: string, event: string, payload: unknown) => void;
  toast: (title: string, description: string, options: ToastOptions) => void;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
  log: (line: string, detail?: unknown) => void;
}

// The meeting as the main window held it when it stopped.
export interface StoppedMeeting extends LiveFacts {
  card: StoredCard;
  lines: readonly StoredEntry[];
  calendarTitle?: string;
}

export const routeRepeatMs = 300;
export const routeDelayMs = 80;
export const writeAttempts = 3;
export const writeRetryMs = [150, 300];
export const summaryUnavailable = {
  title: "AI summary unavailable",
  message: "Could not reach the AI service. Your transcript has been saved.",
};
export const notSavedNotice = {
  title: "This meeting's summary is not saved yet",
  message:
    "Brisvale could not save the summary to its database. It is kept in a recovery file and added to the meeting automatically once saving works again (reopen Brisvale).",
};
const calendarSuffix = " - Google Calendar";

export const summaryRoute = (id: string) => `/summary/chat?conversationId=${encodeURIComponent(id)}&awaitingSummary=1`;

// Tries `step` up to three times (150 ms, then 300 ms apart); the errors of failed tries
// are collected.
async function withRetries<T>(
  deps: SummaryStopDeps,
  what: string,
  errors: string[],
  step: () => Promise<T>,
): Promise<T> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await step();
    } catch (error) {
      errors.push(`${what}: ${error instanceof Error ? error.message : String(error)}`);
      if (attempt + 1 >= writeAttempts) throw error;
      await deps.sleep(writeRetryMs[attempt] ?? writeRetryMs[writeRetryMs.length - 1] ?? 0);
    }
  }
}

// The title: a calendar meeting's own title wins, then the service's, then the fallback.
export function chooseTitle(
  cardTitle: string,
  calendarTitle: string | undefined,
  parsed: ParsedSummary | undefined,
  fallback: string,
): string {
  if (cardTitle.endsWith(calendarSuffix)) return cardTitle;
  if (calendarTitle?.endsWith(calendarSuffix) === true) return calendarTitle;
  if (parsed !== undefined && parsed.title.trim() !== "") return parsed.title.trim();
  return fallback;
}

function announce(deps: SummaryStopDeps, card: StoredCard, summary: string, speakerName: string | undefined): void {
  const payload = { summary, title: card.title, conversationId: card.id, speakerName: speakerName ?? null };
  deps.emitTo("summary", "summary-ready", payload);
  void deps.sleep(routeRepeatMs).then(() => deps.emitTo("summary", "summary-ready", payload));
}

async function openSummaryPage(deps: SummaryStopDeps, id: string): Promise<void> {
  await deps
    .invoke("show_summary_window", { force: true })
    .catch((e: unknown) => deps.log("[Summary] show_summary_window failed", e));
  await deps.sleep(routeDelayMs);
  deps.emitTo("summary", "open-dashboard-dialog-route", summaryRoute(id));
  void deps.sleep(routeRepeatMs).then(() => deps.emitTo("summary", "open-dashboard-dialog-route", summaryRoute(id)));
}

// The card's stored messages and the ones the meeting mirrored from its lines in memory
// (not appended while it ran), each once.
export function mergeMessages(
  stored: readonly StoredMessage[] = [],
  memory: readonly StoredMessage[] = [],
): StoredMessage[] {
  const known = new Set(stored.map((m) => m.id));
  return [...stored, ...memory.filter((m) => !known.has(m.id))];
}

function withSpeakerMessage(card: StoredCard, speaker: string | undefined, now: number): StoredCard {
  const messages = card.messages ?? [];
  if (
    speaker === undefined ||
    messages.some((m) => m.role === "system" && m.content.startsWith(verifiedSpeakerPrefix))
  ) {
    return { ...card, messages };
  }
  const meta = {
    id: `meta-speaker-${card.id}`,
    role: "system",
    content: `${verifiedSpeakerPrefix}${speaker}`,
    timestamp: now,
  };
  return { ...card, messages: [...messages, meta] };
}

function logEvent(deps: SummaryStopDeps, cls: string, detail: string): void {
  deps
    .invoke("persistence_log_event", { eventName: "meeting_stop", class: cls, detail })
    .catch((e: unknown) => deps.log("[Summary] persistence_log_event failed", e));
}

export async function summarizeAtStop(deps: SummaryStopDeps, meeting: StoppedMeeting): Promise<void> {
  const memory = nonEmptyEntries(meeting.lines);
  const stored = await readCard(deps.invoke, meeting.card.id).catch((e: unknown) => {
    deps.log("[Summary] reading the card failed", e);
    return null;
  });
  const storedEntries = nonEmptyEntries(stored?.transcript);
  let entries = memory;
  if (storedEntries.length >= memory.length && storedEntries.length > 0) {
    if (memory.length === 0) deps.log(`[Summary] Recovered ${storedEntries.length} transcript lines from the card`);
    entries = storedEntries;
  }
  if (entries.length === 0) {
    deps.log("[Summary] Nothing to summarize — no transcript");
    return;
  }
  let card: StoredCard = {
    ...meeting.card,
    ...stored,
    title: stored?.title || meeting.card.title,
    messages: mergeMessages(stored?.messages, meeting.card.messages),
  };

  // A resumed meeting that added nothing keeps its summary.
  const last = entries[entries.length - 1];
  if (last !== undefined && isResumeMarker(last)) {
    card = { ...card, transcript: entries, updatedAt: deps.now() };
    await deps
      .invoke("db_update_conversation", { conversation: card })
      .catch((e: unknown) => deps.log("[Summary] saving the resumed card failed", e));
    announce(deps, card, card.summary ?? "", meeting.verifiedSpeakerName);
    return;
  }

  card = { ...card, transcript: entries, updatedAt: deps.now() };
  await deps.invoke("db_update_conversation", { conversation: card }).then(
    () =>
      deps
        .invoke("reconcile_diarization_links")
        .catch((e: unknown) => deps.log("[Summary] reconcile_diarization_links failed", e)),
    (e: unknown) => deps.log("[Summary] saving the transcript failed", e),
  );
  const invitees = readInvitees(meeting.invitees ?? []);
  if (invitees.length > 0) {
    await deps
      .invoke("db_save_meeting_calendar_attendees", { conversationId: card.id, attendees: invitees })
      .catch((e: unknown) => deps.log("[Summary] db_save_meeting_calendar_attendees failed", e));
  }
  await openSummaryPage(deps, card.id);

  await generateAndSave(deps, card, entries, meeting);
}

// Asks the back end for the summary (the fallback when it cannot be reached or its reply
// does not parse), then saves, reads back and announces it. The card's times are kept.
export async function generateAndSave(
  deps: SummaryStopDeps,
  card: StoredCard,
  entries: readonly StoredEntry[],
  live: LiveFacts & { calendarTitle?: string } = {},
): Promise<void> {
  const texts = entries.map((e) => e.text);
  const input = await buildSummaryInput(deps.invoke, card, texts.join("\n"), live, deps.log);
  const reply = await fetchSummaryReply(deps.invoke, input, deps.log, deps.sleep);
  if (reply === undefined) deps.emit("summary-soft-error", { ...summaryUnavailable, id: "summary-unavailable" });
  let parsed = reply === undefined ? undefined : parseSummaryReply(reply);
  if (reply !== undefined && parsed === undefined)
    deps.log("[Summary] Failed to parse JSON summary, using deterministic fallback:", reply.slice(0, 500));
  const fallback = fallbackSummary(card.title, card.createdAt, texts);
  if (parsed?.content.trim() === "") parsed = undefined;
  const title = chooseTitle(card.title, live.calendarTitle, parsed, fallback.title);
  const summary = parsed?.content ?? fallback.content;
  await saveSummary(
    deps,
    withSpeakerMessage({ ...card, title, summary }, input.speakerName, deps.now()),
    entries.length,
    input.speakerName,
  );
}

async function saveSummary(
  deps: SummaryStopDeps,
  card: StoredCard,
  entryCount: number,
  speakerName: string | undefined,
): Promise<void> {
  const errors: string[] = [];
  const summary = card.summary ?? "";
  try {
    await withRetries(deps, "db_update_conversation", errors, () =>
      deps.invoke("db_update_conversation", { conversation: card }),
    );
    await withRetries(deps, "save_summary", errors, () =>
      deps.invoke("save_summary", { conversationId: card.id, title: card.title, summary }),
    );
    const back = await withRetries(deps, "db_get_conversation_by_id", errors, () => readCard(deps.invoke, card.id));
    if (back === null || back.title !== card.title || (back.summary ?? "") !== summary) {
      throw new Error(`Generated summary was not durably stored (${errors.join("; ") || "the stored card differs"})`);
    }
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    deps.log("[Summary] saving the summary failed", text);
    await spool(deps, card, entryCount, errors.length > 0 ? errors.join("; ") : text);
    return;
  }
  deps
    .invoke("store_meeting_summary", { conversationId: card.id, summary })
    .catch((e: unknown) => deps.log("[Summary] store_meeting_summary failed", e));
  announce(deps, card, summary, speakerName);
  logEvent(deps, "info", `outcome=saved stage=summary entries=${entryCount} readback=ok`);
}

async function spool(deps: SummaryStopDeps, card: StoredCard, entryCount: number, reason: string): Promise<void> {
  const conversation = {
    conversationId: card.id,
    title: card.title,
    createdAt: card.createdAt,
    updatedAt: card.updatedAt,
    meetingId: card.meetingId ?? null,
    summary: card.summary ?? null,
    entries: card.transcript ?? [],
  };
  const spooled = await deps
    .invoke("spool_save_conversation", { conversation, reason: `summary save failed: ${reason}` })
    .then(
      () => true,
      (e: unknown) => {
        deps.log("[Summary] spool_save_conversation failed", e);
        return false;
      },
    );
  logEvent(
    deps,
    "error",
    `outcome=${spooled ? "spooled" : "failed"} stage=summary entries=${entryCount} readback=failed`,
  );
  const exists = await readCard(deps.invoke, card.id).catch(() => null);
  if (exists !== null) announce(deps, card, card.summary ?? "", undefined);
  deps.toast(notSavedNotice.title, notSavedNotice.message, {
    id: `meeting-save-failed:${card.id}`,
    variant: "error",
    persistent: true,
  });
}
