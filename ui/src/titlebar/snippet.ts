// How a search hit's snippet reads: the transcript's source markers turned into names,
// and the text cut into plain and matching parts so the view can highlight the query.

export interface SnippetNames {
  // The signed-in user's name, for "[Mic]".
  user: string | undefined;
  // The meeting's verified speaker, for "[Speaker]".
  speaker: string | undefined;
}

const named = (name: string | undefined, fallback: string) =>
  name !== undefined && name.trim() !== "" ? name.trim() : fallback;

export function withSpeakerNames(snippet: string, names: SnippetNames): string {
  return snippet
    .replace(/\[Mic\]/g, () => named(names.user, "You"))
    .replace(/\[Speaker\]/g, () => named(names.speaker, "Speaker"))
    .replace(/\[R(\d{1,2})\]/g, (_, digits: string) => `Speaker ${digits}`);
}

export interface TextPart {
  text: string;
  match: boolean;
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// The text in parts, each occurrence of the trimmed query (ignoring case) a part of its
// own; one plain part when the query is blank or absent.
export function highlightParts(text: string, query: string): TextPart[] {
  const needle = query.trim();
  if (needle === "" || text === "") return text === "" ? [] : [{ text, match: false }];
  const parts: TextPart[] = [];
  let last = 0;
  for (const found of text.matchAll(new RegExp(escapeRegExp(needle), "giu"))) {
    if (found.index > last) parts.push({ text: text.slice(last, found.index), match: false });
    parts.push({ text: found[0], match: true });
    last = found.index + found[0].length;
  }
  if (last < text.length) parts.push({ text: text.slice(last), match: false });
  return parts;
}
