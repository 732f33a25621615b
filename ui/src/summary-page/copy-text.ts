// The texts the page puts on the clipboard and the speaker names its transcript shows:
// the transcript as "[time since the first line] speaker: text" lines, the chat as
// "You: …" / "Brisvale: …" lines, and the action items as a list.
import type { ClusterNames } from "../speakers/cluster-names";
import { parsePrefix, voiceDisplayName } from "../live/transcript-prefix";
import type { StoredEntry, StoredMessage } from "../summary/card";
import { isResumeMarker } from "../summary/card";
import { lineBody, lineVoice } from "./voices";

// The person behind a line: a voice's stored name or "Speaker <n>", the meeting's own
// speaker (or "You") for the microphone, "Speaker" for the other side without a voice.
export function speakerLabel(
  entry: Pick<StoredEntry, "text" | "speakerTag">,
  clusterNames: ClusterNames,
  speakerName: string | undefined,
): string {
  const voice = lineVoice(entry);
  if (voice !== undefined) return clusterNames[voice] ?? voiceDisplayName(voice);
  const kind = parsePrefix(entry.text).kind;
  if (kind === "mic" || (kind === "unknown" && entry.speakerTag?.trim().toLowerCase() === "mic")) {
    return speakerName ?? "You";
  }
  return "Speaker";
}

const two = (n: number) => String(n).padStart(2, "0");

// "mm:ss", or "h:mm:ss" from an hour on.
export function elapsedText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const hours = Math.floor(seconds / 3600);
  const rest = `${two(Math.floor((seconds % 3600) / 60))}:${two(seconds % 60)}`;
  return hours > 0 ? `${hours}:${rest}` : rest;
}

export interface TranscriptRow {
  id: string;
  divider: boolean;
  elapsed: string;
  speaker: string;
  text: string;
}

// The lines worth showing, each with its time since the meeting's first line.
export function transcriptRows(
  entries: readonly StoredEntry[],
  clusterNames: ClusterNames,
  speakerName: string | undefined,
): TranscriptRow[] {
  const spoken = entries.filter((e) => e.text.trim() !== "");
  const first = spoken.find((e) => !isResumeMarker(e))?.timestamp ?? 0;
  return spoken.map((e) =>
    isResumeMarker(e)
      ? { id: e.id, divider: true, elapsed: "", speaker: "", text: e.text.trim() }
      : {
          id: e.id,
          divider: false,
          elapsed: elapsedText(e.timestamp - first),
          speaker: speakerLabel(e, clusterNames, speakerName),
          text: lineBody(e.text),
        },
  );
}

export function transcriptCopyText(rows: readonly TranscriptRow[]): string {
  return rows.map((r) => (r.divider ? r.text : `[${r.elapsed}] ${r.speaker}: ${r.text}`)).join("\n");
}

export const isChatLine = (m: Pick<StoredMessage, "role">): boolean => m.role === "user" || m.role === "assistant";

export function chatCopyText(messages: readonly StoredMessage[]): string {
  return messages
    .filter(isChatLine)
    .map((m) => `${m.role === "user" ? "You" : "Brisvale"}: ${m.content.trim()}`)
    .join("\n");
}

export const actionItemsCopyText = (items: readonly string[]): string => items.map((i) => `- ${i}`).join("\n");
