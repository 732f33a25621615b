// What the user said just before asking: the microphone lines of the last 20 seconds (but
// not before the previous answer of the same meeting session), for quick actions in a
// meeting, so the answer can pick up the user's own half-finished thought.
import { parsePrefix } from "../live/transcript-prefix";
import type { TranscriptLine } from "./types";

export const recentWordsWindowMs = 20_000;
export const recentWordsMaxChars = 2000;

// `previousTrigger`: when the previous answer of this meeting session was asked for.
export function recentWords(
  lines: readonly TranscriptLine[],
  trigger: number,
  previousTrigger: number | undefined,
): string | null {
  const after = Math.max(trigger - recentWordsWindowMs, previousTrigger ?? -Infinity);
  const words = lines
    .filter((line) => line.isResumeDivider !== true && line.timestamp > after && line.timestamp <= trigger)
    .map((line) => ({ line, parsed: parsePrefix(line.text) }))
    .filter(({ parsed }) => parsed.kind === "mic" && parsed.prefix !== "" && parsed.body !== "")
    .sort((a, b) => a.line.timestamp - b.line.timestamp)
    .map(({ parsed }) => parsed.body)
    .join(" ");
  return words === "" ? null : words.slice(-recentWordsMaxChars);
}
