// A name corrected in the summary, found by comparing the summary before and after an
// edit, and carried over to the meeting's transcript and messages so that a summary
// made again from them keeps it.
import type { StoredCard } from "../summary/card";

export interface NameFix {
  from: string;
  to: string;
}

// The longest phrase on either side of a fix.
export const maxFixWords = 6;

const wordPattern = /[\p{L}\p{N}]+/gu;
const words = (text: string): string[] => text.match(wordPattern) ?? [];

// Replaces every occurrence of `from` in `list`, left to right, without overlaps.
function replaceAll(list: readonly string[], from: readonly string[], to: readonly string[]): string[] {
  const out: string[] = [];
  for (let i = 0; i < list.length;) {
    if (i + from.length <= list.length && from.every((w, k) => list[i + k] === w)) {
      out.push(...to);
      i += from.length;
    } else {
      out.push(list[i] as string);
      i++;
    }
  }
  return out;
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((w, i) => w === b[i]);

// The shortest replacement of 1 to 6 words by 1 to 6 words that, made everywhere in the
// old summary (ignoring case and punctuation), gives the new one; undefined when the
// edit is something else.
export function findNameFix(before: string, after: string): NameFix | undefined {
  const oldWords = words(before);
  const newWords = words(after);
  const oldLower = oldWords.map((w) => w.toLowerCase());
  const newLower = newWords.map((w) => w.toLowerCase());
  let prefix = 0;
  while (prefix < oldLower.length && prefix < newLower.length && oldLower[prefix] === newLower[prefix]) prefix++;
  if (prefix === oldLower.length && prefix === newLower.length) return undefined;
  // Both phrases start at the same word (everything before the first difference is
  // shared) and reach at least the first difference on one side. Of two equally short
  // ones the earlier wins: a name that grows is "Dana" → "Dana Smith", not "will" →
  // "Smith will".
  for (let total = 2; total <= 2 * maxFixWords; total++) {
    for (
      let fromLength = Math.max(1, total - maxFixWords);
      fromLength <= Math.min(maxFixWords, total - 1);
      fromLength++
    ) {
      const toLength = total - fromLength;
      for (let start = Math.max(0, prefix - maxFixWords + 1); start <= prefix; start++) {
        if (start + fromLength > oldLower.length || start + toLength > newLower.length) continue;
        if (start + fromLength <= prefix && start + toLength <= prefix) continue;
        const from = oldLower.slice(start, start + fromLength);
        const to = newLower.slice(start, start + toLength);
        if (sameList(from, to)) continue;
        if (sameList(replaceAll(oldLower, from, to), newLower)) {
          return {
            from: oldWords.slice(start, start + fromLength).join(" "),
            to: newWords.slice(start, start + toLength).join(" "),
          };
        }
      }
    }
  }
  return undefined;
}

const escape = (word: string) => word.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// The phrase as whole words, in any case, with any spacing, hyphens or apostrophes
// between its words.
export function phrasePattern(phrase: string): RegExp | undefined {
  const list = words(phrase);
  if (list.length === 0) return undefined;
  return new RegExp(`(?<![\\p{L}\\p{N}])${list.map(escape).join("[\\s'’-]+")}(?![\\p{L}\\p{N}])`, "giu");
}

export function countPhrase(text: string, phrase: string): number {
  const pattern = phrasePattern(phrase);
  return pattern === undefined ? 0 : (text.match(pattern) ?? []).length;
}

export function replacePhrase(text: string, phrase: string, replacement: string): string {
  const pattern = phrasePattern(phrase);
  return pattern === undefined ? text : text.replace(pattern, () => replacement);
}

// How often the phrase occurs in the meeting's transcript lines and messages.
export function namePlaces(card: Pick<StoredCard, "transcript" | "messages">, phrase: string): number {
  let places = 0;
  for (const entry of card.transcript ?? []) places += countPhrase(entry.text, phrase);
  for (const message of card.messages ?? []) places += countPhrase(message.content, phrase);
  return places;
}

// The card with the fix made in its summary, every message and every transcript line.
export function applyNameFix(card: StoredCard, fix: NameFix): StoredCard {
  const out: StoredCard = { ...card };
  if (typeof card.summary === "string") out.summary = replacePhrase(card.summary, fix.from, fix.to);
  if (card.transcript !== undefined) {
    out.transcript = card.transcript.map((e) => ({ ...e, text: replacePhrase(e.text, fix.from, fix.to) }));
  }
  if (card.messages !== undefined) {
    out.messages = card.messages.map((m) => ({ ...m, content: replacePhrase(m.content, fix.from, fix.to) }));
  }
  return out;
}
