// The whole transcript as plain text for the clipboard: one "speaker: text" line per final
// line, where the user is "Me", a recognised voice is its name (or "Speaker" and its
// number), and other system-audio lines are "Them". Resume markers are left out.
import { parsePrefix, voiceDisplayName } from "../live/transcript-prefix";
import { isResumeLine } from "./transcript-rows";
import type { TranscriptLine } from "./types";

export function copyAllText(lines: readonly TranscriptLine[], names: (voice: string) => string | undefined): string {
  return lines
    .filter((line) => !isResumeLine(line))
    .flatMap((line) => {
      const parsed = parsePrefix(line.text);
      if (parsed.body === "") return [];
      let speaker = "Them";
      if (parsed.kind === "mic") speaker = "Me";
      else if (parsed.voice !== undefined) speaker = names(parsed.voice)?.trim() || voiceDisplayName(parsed.voice);
      return [`${speaker}: ${parsed.body}`];
    })
    .join("\n");
}
