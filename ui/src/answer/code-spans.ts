// Where the code is in a markdown answer: fenced blocks (``` lines; an unclosed one runs
// to the end of the text) and inline code spans (a run of backticks closed by a run of the
// same length). The answer clean-up leaves code alone, so it needs these ranges.

export type SegmentKind = "prose" | "inline" | "fence";

export interface Segment {
  kind: SegmentKind;
  start: number;
  end: number;
}

const fenceOpener = /^ {0,3}(`{3,})([^`]*)$/;
const fenceCloser = /^ {0,3}(`{3,})[ \t]*$/;

export interface FenceLine {
  ticks: number;
  info: string;
}

// The fence a line opens, or undefined when it opens none.
export function fenceOpening(line: string): FenceLine | undefined {
  const m = fenceOpener.exec(line);
  return m === null ? undefined : { ticks: m[1]!.length, info: m[2]!.trim() };
}

// True when the line closes a fence opened with `ticks` backticks.
export function closesFence(line: string, ticks: number): boolean {
  const m = fenceCloser.exec(line);
  return m !== null && m[1]!.length >= ticks;
}

function backtickRun(text: string, at: number, end: number): number {
  let i = at;
  while (i < end && text[i] === "`") i++;
  return i - at;
}

function splitInline(text: string, start: number, end: number, out: Segment[]): void {
  let proseStart = start;
  let i = start;
  while (i < end) {
    const open = text.indexOf("`", i);
    if (open === -1 || open >= end) break;
    const length = backtickRun(text, open, end);
    let close = -1;
    for (let j = open + length; j < end;) {
      const next = text.indexOf("`", j);
      if (next === -1 || next >= end) break;
      const run = backtickRun(text, next, end);
      if (run === length) {
        close = next;
        break;
      }
      j = next + run;
    }
    if (close === -1) {
      i = open + length;
      continue;
    }
    if (open > proseStart) out.push({ kind: "prose", start: proseStart, end: open });
    out.push({ kind: "inline", start: open, end: close + length });
    proseStart = close + length;
    i = proseStart;
  }
  if (end > proseStart) out.push({ kind: "prose", start: proseStart, end });
}

// The text cut into prose, inline code and fenced code, in order and covering all of it.
export function codeSegments(text: string): Segment[] {
  const out: Segment[] = [];
  let proseStart = 0;
  let offset = 0;
  const lines = text.split("\n");
  for (let n = 0; n < lines.length; n++) {
    const opening = fenceOpening(lines[n]!);
    if (opening === undefined) {
      offset += lines[n]!.length + 1;
      continue;
    }
    splitInline(text, proseStart, offset, out);
    const fenceStart = offset;
    offset += lines[n]!.length + 1;
    let fenceEnd = text.length;
    for (n++; n < lines.length; n++) {
      const line = lines[n]!;
      if (closesFence(line, opening.ticks)) {
        fenceEnd = offset + line.length;
        offset += line.length + 1;
        break;
      }
      offset += line.length + 1;
    }
    out.push({ kind: "fence", start: fenceStart, end: Math.min(fenceEnd, text.length) });
    proseStart = Math.min(fenceEnd, text.length);
  }
  splitInline(text, proseStart, text.length, out);
  return out;
}

// Applies `change` to each stretch of prose; code stays as it is. With `inline` false,
// inline code counts as prose and only fenced blocks are kept.
export function mapProse(text: string, change: (prose: string) => string, inline = true): string {
  let out = "";
  let pending = "";
  for (const s of codeSegments(text)) {
    const piece = text.slice(s.start, s.end);
    if (s.kind === "prose" || (s.kind === "inline" && !inline)) {
      pending += piece;
      continue;
    }
    out += change(pending) + piece;
    pending = "";
  }
  return out + change(pending);
}

// The character that stands for code in a masked text: patterns that must not match inside
// code exclude it.
export const codeMark = "\u0000";

// The text with every character of code replaced by codeMark, keeping all positions.
export function maskCode(text: string): string {
  let out = "";
  for (const s of codeSegments(text)) {
    const piece = text.slice(s.start, s.end);
    out += s.kind === "prose" ? piece : piece.replace(/[^\n]/g, codeMark);
  }
  return out;
}

// Removes what `pattern` (global) matches outside code.
export function removeOutsideCode(text: string, pattern: RegExp): string {
  const masked = maskCode(text);
  let out = "";
  let from = 0;
  for (const m of masked.matchAll(pattern)) {
    out += text.slice(from, m.index);
    from = m.index + m[0].length;
  }
  return out + text.slice(from);
}
