// What the page shows about each voice of a meeting that nobody has named yet: how long
// it talked, how many turns it took, a line that represents it, and a name it may have
// given itself ("I'm Dana").
import { parsePrefix } from "../live/transcript-prefix";
import type { StoredEntry } from "../summary/card";
import { isResumeMarker } from "../summary/card";

export interface VoiceFacts {
  clusterId: string;
  talkMs: number;
  turns: number;
  quote: string;
  suggestion: string | undefined;
}

// The voice of a line ("R" and its number), from its prefix or its speaker tag.
export function lineVoice(entry: Pick<StoredEntry, "text" | "speakerTag">): string | undefined {
  const voice = parsePrefix(entry.text).voice;
  if (voice !== undefined) return voice;
  const tag = entry.speakerTag?.trim() ?? "";
  return /^r\d+$/i.test(tag) ? tag.toUpperCase() : undefined;
}

export const lineBody = (text: string): string => parsePrefix(text).body;

// Per voice, the time from each of its lines to the next line of anyone, summed. A line
// followed by a resume marker, or by nothing, adds nothing: the meeting stopped there.
export function talkTimes(entries: readonly StoredEntry[]): Map<string, number> {
  const times = new Map<string, number>();
  for (let i = 0; i < entries.length; i++) {
    const entry = entries[i] as StoredEntry;
    if (isResumeMarker(entry)) continue;
    const voice = lineVoice(entry);
    if (voice === undefined) continue;
    const next = entries[i + 1];
    const gap = next === undefined || isResumeMarker(next) ? 0 : Math.max(0, next.timestamp - entry.timestamp);
    times.set(voice, (times.get(voice) ?? 0) + gap);
  }
  return times;
}

// "2m 5s", or "45s" under a minute.
export function formatTalkTime(ms: number): string {
  const seconds = Math.max(0, Math.round(ms / 1000));
  const minutes = Math.floor(seconds / 60);
  return minutes > 0 ? `${minutes}m ${seconds % 60}s` : `${seconds}s`;
}

export const quoteMinChars = 40;

// The first line when it says enough, else the longest.
export function representativeQuote(lines: readonly string[]): string {
  const first = lines[0] ?? "";
  if (first.length >= quoteMinChars) return first;
  return lines.reduce((best, line) => (line.length > best.length ? line : best), first);
}

// Capitalised words that follow "I'm" without being a name.
export const notNames: ReadonlySet<string> = new Set(
  [
    "a an the not sure sorry just here going gonna glad happy trying looking thinking wondering",
    "curious unable still also now currently afraid excited",
  ]
    .join(" ")
    .split(" "),
);

const introduction =
  /(?:^|[^\p{L}])(?:[Ii]['’]m|[Ii] am|[Tt]his is|[Mm]y name['’]s|[Mm]y name is)\s+(\p{Lu}[\p{L}'’-]*)/gu;

// The first name a voice introduces itself with.
export function suggestName(lines: readonly string[]): string | undefined {
  for (const line of lines) {
    for (const match of line.matchAll(introduction)) {
      const name = (match[1] ?? "").replace(/['’-]+$/, "");
      if (name !== "" && !notNames.has(name.toLowerCase())) return name;
    }
  }
  return undefined;
}

export function voiceFacts(entries: readonly StoredEntry[], clusterIds: readonly string[]): VoiceFacts[] {
  const times = talkTimes(entries);
  return clusterIds.map((clusterId) => {
    const voice = clusterId.toUpperCase();
    const lines = entries
      .filter((e) => !isResumeMarker(e) && lineVoice(e) === voice)
      .map((e) => lineBody(e.text))
      .filter((text) => text !== "");
    return {
      clusterId,
      talkMs: times.get(voice) ?? 0,
      turns: lines.length,
      quote: representativeQuote(lines),
      suggestion: suggestName(lines),
    };
  });
}
