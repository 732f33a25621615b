// Source prefixes of transcript lines and the clean-up of repeated words. A line's prefix is
// part of its stored text: "[Mic] " for the user, "[R<n>] " for an identified voice of the
// other side, "[Speaker] " for the other side without a voice.
import type { AudioSource } from "./pcm-batch";

export type PrefixKind = "speaker" | "mic" | "unknown";

export interface ParsedPrefix {
  kind: PrefixKind;
  // "R" and the digits, upper-cased, for an identified voice.
  voice: string | undefined;
  // The prefix to keep, "" when the text's own marker is not kept.
  prefix: string;
  body: string;
}

const rules: { pattern: RegExp; kind: PrefixKind; keep: (m: RegExpExecArray) => string }[] = [
  { pattern: /^\[r(\d{1,2})\]\s*/i, kind: "speaker", keep: (m) => `[R${m[1]}] ` },
  { pattern: /^\[speaker\]\s*/i, kind: "speaker", keep: () => "[Speaker] " },
  { pattern: /^speaker:\s*/i, kind: "speaker", keep: () => "" },
  { pattern: /^\[mic\]\s*/i, kind: "mic", keep: () => "[Mic] " },
  { pattern: /^mic:\s*/i, kind: "mic", keep: () => "" },
];

export function parsePrefix(text: string): ParsedPrefix {
  for (const rule of rules) {
    const m = rule.pattern.exec(text);
    if (m === null) continue;
    const voice = rule.kind === "speaker" && m[1] !== undefined ? `R${m[1]}` : undefined;
    return { kind: rule.kind, voice, prefix: rule.keep(m), body: text.slice(m[0].length).trim() };
  }
  return { kind: "unknown", voice: undefined, prefix: "", body: text.trim() };
}

export const isTagged = (text: string): boolean => parsePrefix(text).kind !== "unknown";

export function prefixFor(source: AudioSource, voice?: string): string {
  if (source === "mic") return "[Mic] ";
  return voice !== undefined && voice !== "" ? `[${voice}] ` : "[Speaker] ";
}

export const voiceDisplayName = (voice: string): string => `Speaker ${voice.replace(/^R/i, "")}`;

// A word said three or more times in a row is kept once; whitespace is collapsed.
export function removeStutter(text: string): string {
  const words = text
    .trim()
    .split(/\s+/)
    .filter((w) => w !== "");
  const out: string[] = [];
  for (let i = 0; i < words.length;) {
    const word = words[i] as string;
    let j = i + 1;
    while (j < words.length && (words[j] as string).toLowerCase() === word.toLowerCase()) j++;
    const run = j - i;
    for (let k = 0; k < (run >= 3 ? 1 : run); k++) out.push(words[i + k] as string);
    i = j;
  }
  return out.join(" ");
}
