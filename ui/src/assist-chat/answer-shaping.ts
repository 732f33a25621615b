// How quick-action answers are shaped for speaking: a What-to-say answer is reduced to the
// words to say, in one fenced block after "Say:"; an answer meant to be spoken that came
// without a fence gets one around the part to say.
const fenceLine = /^\s*```/;
const leadIn = /^\s*(?:[*_]{1,2})?(?:you can say|say this|say)(?:[*_]{1,2})?\s*:(?:[*_]{1,2})?\s*(```.*)?$/i;

// The text to speak out of an answer: the fenced block after the last lead-in that is
// followed by a fence (lead-ins inside code do not count), else the first fenced block,
// else the whole text; fence lines removed.
export function speakableBody(text: string): string {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  const blocks: { start: number; end: number; afterLeadIn: boolean }[] = [];
  let open: { start: number; afterLeadIn: boolean } | undefined;
  let leadInPending = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i] ?? "";
    if (open !== undefined) {
      if (fenceLine.test(line)) {
        blocks.push({ start: open.start, end: i, afterLeadIn: open.afterLeadIn });
        open = undefined;
      }
      continue;
    }
    const lead = leadIn.exec(line);
    if (lead !== null) {
      if (lead[1] !== undefined) open = { start: i, afterLeadIn: true };
      leadInPending = lead[1] === undefined;
      continue;
    }
    if (fenceLine.test(line)) {
      open = { start: i, afterLeadIn: leadInPending };
      leadInPending = false;
      continue;
    }
    if (line.trim() !== "") leadInPending = false;
  }
  if (open !== undefined) blocks.push({ start: open.start, end: lines.length, afterLeadIn: open.afterLeadIn });
  const chosen = blocks.filter((b) => b.afterLeadIn).at(-1) ?? blocks[0];
  let body: string[];
  if (chosen === undefined) body = lines;
  else {
    const first = lines[chosen.start] ?? "";
    // A block opened on the lead-in's own line ("Say: ```") keeps words written after the
    // fence, but not a language tag.
    const rest = leadIn.test(first) ? first.slice(first.indexOf("```") + 3) : "";
    body = [/^[\w+-]*\s*$/.test(rest) ? "" : rest, ...lines.slice(chosen.start + 1, chosen.end)];
  }
  return body
    .filter((line) => !fenceLine.test(line))
    .join("\n")
    .trim();
}

// A What-to-say answer as shown: "Say:" and one fenced block with the words to say.
export const whatToSayAnswer = (text: string): string => `Say:\n\`\`\`\n${speakableBody(text)}\n\`\`\``;

const sayLine = /^\s*(?:you can say|say this|say)\s*:\s*$/i;
const firstPersonI = /(^|[^\p{L}'’])I(?:['’](?:m|ve|ll|d))?(?![\p{L}'’])/u;
const firstPersonOther = /(^|[^\p{L}'’])(?:my|we|we['’]re|our)(?![\p{L}'’])/iu;

// "I", "I'm", "I've", "I'll", "I'd", "my", "we", "we're" or "our" as a word.
export const usesFirstPerson = (text: string): boolean => firstPersonI.test(text) || firstPersonOther.test(text);

// An answer meant to be spoken, fenced where it has no fence of its own: the paragraph after
// a "Say:" line, else, for an answer in first person, the whole answer.
export function fenceSpeakable(text: string): string {
  if (text.includes("```")) return text;
  const lines = text.split("\n");
  const say = lines.findIndex((line) => sayLine.test(line));
  if (say >= 0) {
    let start = say + 1;
    while (start < lines.length && (lines[start] ?? "").trim() === "") start++;
    if (start >= lines.length) return text;
    let end = start;
    while (end < lines.length && (lines[end] ?? "").trim() !== "") end++;
    return [...lines.slice(0, start), "```", ...lines.slice(start, end), "```", ...lines.slice(end)].join("\n");
  }
  const body = text.trim();
  if (body === "" || !usesFirstPerson(body)) return text;
  return `\`\`\`\n${body}\n\`\`\``;
}
