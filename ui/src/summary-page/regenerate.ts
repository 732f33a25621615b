// Making a meeting's summary again from its stored transcript: the transcript text, the
// request (as at the end of a meeting), a stand-in when the AI service fails, and the
// two writes (the summary columns and the whole card) plus the search index.
import { parsePrefix } from "../live/transcript-prefix";
import type { Invoke, StoredCard } from "../summary/card";
import { isResumeMarker, nonEmptyEntries, verifiedSpeakerPrefix } from "../summary/card";
import { chooseTitle } from "../summary/at-stop";
import { buildSummaryInput, requestSummary } from "../summary/request";
import type { Notice } from "./card-write";
import { errorText, writeCard } from "./card-write";

export const regeneratedFallback = [
  "### Summary",
  "Automatic summary could not be generated. The transcript is preserved below.",
  "",
  "## Key Points",
  "- Transcript captured during this meeting.",
  "",
  "## Next Steps",
  "- No specific next steps mentioned.",
].join("\n");

export const regenerateNotices = {
  nothing: { title: "Can't regenerate", description: "This meeting has no transcript to summarize.", variant: "error" },
  done: {
    title: "Summary regenerated",
    description: "Title and summary updated for this meeting.",
    variant: "success",
  },
  localOnly: {
    title: "Saved locally only",
    description: "Summary regenerated but both database writes failed. It may not persist after restart.",
    variant: "warning",
  },
  failed: {
    title: "Couldn't regenerate summary",
    description: "Please try again in a moment. The previous summary is unchanged.",
    variant: "error",
  },
} as const satisfies Record<string, Notice>;

// The transcript as the summary request reads it: each line with its source prefix
// (from its speaker tag when the text has none), resume markers as they are; a card
// without lines gives its user messages instead, leaving out the meta and summary-chat
// ones.
export function regenerationTranscript(card: Pick<StoredCard, "transcript" | "messages">): string {
  const entries = nonEmptyEntries(card.transcript);
  if (entries.length > 0) {
    return entries
      .map((e) => {
        const text = e.text.trim();
        if (isResumeMarker(e) || parsePrefix(text).kind !== "unknown") return text;
        return `${e.speakerTag?.trim().toLowerCase() === "mic" ? "[Mic] " : "[Speaker] "}${text}`;
      })
      .join("\n");
  }
  return (card.messages ?? [])
    .filter(
      (m) =>
        m.role === "user" &&
        m.source !== "summary_chat" &&
        !m.content.startsWith(verifiedSpeakerPrefix) &&
        m.content.trim() !== "",
    )
    .map((m) => m.content.trim())
    .join("\n");
}

export interface RegenerateDeps {
  invoke: Invoke;
  log: (line: string, detail?: unknown) => void;
  sleep?: (ms: number) => Promise<void>;
}

export interface RegenerateOutcome {
  // The card with its new title and summary; undefined when nothing changed.
  card: StoredCard | undefined;
  notice: Notice;
}

export async function regenerateSummary(
  deps: RegenerateDeps,
  card: StoredCard,
  speakerName: string | undefined,
): Promise<RegenerateOutcome> {
  const { invoke, log } = deps;
  const transcript = regenerationTranscript(card);
  if (transcript === "") return { card: undefined, notice: regenerateNotices.nothing };
  try {
    const live = speakerName === undefined ? {} : { verifiedSpeakerName: speakerName };
    const input = await buildSummaryInput(invoke, card, transcript, live, log);
    const parsed = await requestSummary(invoke, input, log, deps.sleep);
    const content = parsed !== undefined && parsed.content.trim() !== "" ? parsed.content : regeneratedFallback;
    const title = chooseTitle(card.title, undefined, parsed, card.title);
    const updated: StoredCard = { ...card, title, summary: content };
    const columns = await invoke("save_summary", { conversationId: card.id, title, summary: content }).then(
      () => true,
      (e: unknown) => {
        log("[Summary] save_summary failed", errorText(e));
        return false;
      },
    );
    const whole = await writeCard(invoke, updated).then(
      () => true,
      (e: unknown) => {
        log("[Summary] db_update_conversation failed", errorText(e));
        return false;
      },
    );
    await invoke("store_meeting_summary", { conversationId: card.id, summary: content }).catch((e: unknown) =>
      log("[Summary] store_meeting_summary failed", errorText(e)),
    );
    return { card: updated, notice: columns || whole ? regenerateNotices.done : regenerateNotices.localOnly };
  } catch (error) {
    log("[Summary] regenerating the summary failed", errorText(error));
    return { card: undefined, notice: regenerateNotices.failed };
  }
}
