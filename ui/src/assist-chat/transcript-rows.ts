// The transcript tab's rows: consecutive final lines of one speaker that belong to one
// sentence flow are shown as one bubble, resume markers become dividers, and a long bubble
// is split at sentence ends so that no row grows past a readable length.
import { parsePrefix } from "../live/transcript-prefix";
import type { TranscriptLine } from "./types";

export const joinGapMs = 1600;
export const groupSpanMs = 10_000;
export const rowMaxChars = 180;
export const initialRowsShown = 120;
export const rowsPerLoad = 200;

export type TranscriptRow =
  | {
      kind: "line";
      id: string;
      // The row's text with its speaker prefix ("[R1] ..."), as a transcript line reads.
      text: string;
      // The transcript lines the row's bubble holds (all rows split from one bubble share them).
      lineIds: string[];
    }
  | { kind: "divider"; id: string; at: number };

const resumeMarker = /^\[--- Resumed at (.+) ---\]$/;

// The time of a resume marker line, undefined for other lines.
export function resumeTime(line: TranscriptLine): number | undefined {
  const match = resumeMarker.exec(line.text.trim());
  if (match === null) return line.isResumeDivider === true ? line.timestamp : undefined;
  const at = Date.parse(match[1] ?? "");
  return Number.isFinite(at) ? at : line.timestamp;
}

export const isResumeLine = (line: TranscriptLine): boolean => resumeTime(line) !== undefined;

const endsSentence = (text: string) => /[.!?…]["'”’)\]]*$/.test(text.trim());

interface Group {
  prefix: string;
  speakerKey: string;
  bodies: string[];
  lineIds: string[];
  firstAt: number;
  lastAt: number;
}

function speakerKey(text: string): { key: string; prefix: string; body: string } {
  const parsed = parsePrefix(text);
  return { key: `${parsed.kind}:${parsed.voice ?? ""}`, prefix: parsed.prefix, body: parsed.body };
}

// Sentence pieces of a text; words longer than a row are cut.
function sentences(text: string): string[] {
  const words = text
    .split(/\s+/)
    .filter((w) => w !== "")
    .flatMap((word) => {
      const parts: string[] = [];
      for (let i = 0; i < word.length; i += rowMaxChars) parts.push(word.slice(i, i + rowMaxChars));
      return parts;
    });
  const out: string[] = [];
  let current: string[] = [];
  for (const word of words) {
    current.push(word);
    if (endsSentence(word)) {
      out.push(current.join(" "));
      current = [];
    }
  }
  if (current.length > 0) out.push(current.join(" "));
  return out;
}

// The rows of one bubble: sentences gathered while they fit in a row.
export function splitBody(body: string): string[] {
  if (body.length <= rowMaxChars) return [body];
  const rows: string[] = [];
  let current = "";
  for (const sentence of sentences(body)) {
    if (current !== "" && current.length + 1 + sentence.length > rowMaxChars) {
      rows.push(current);
      current = sentence;
    } else current = current === "" ? sentence : `${current} ${sentence}`;
  }
  if (current !== "") rows.push(current);
  return rows;
}

// `grouping` false shows one row per final line.
export function transcriptRows(lines: readonly TranscriptLine[], grouping = true): TranscriptRow[] {
  const rows: TranscriptRow[] = [];
  let group: Group | undefined;
  const flush = () => {
    if (group === undefined) return;
    const g = group;
    splitBody(g.bodies.join(" ")).forEach((piece, index) => {
      const id = index === 0 ? (g.lineIds[0] ?? "") : `${g.lineIds[0] ?? ""}#${index}`;
      rows.push({ kind: "line", id, text: `${g.prefix}${piece}`, lineIds: g.lineIds });
    });
    group = undefined;
  };
  for (const line of lines) {
    const resumedAt = resumeTime(line);
    if (resumedAt !== undefined) {
      flush();
      rows.push({ kind: "divider", id: line.id, at: resumedAt });
      continue;
    }
    const { key, prefix, body } = speakerKey(line.text);
    if (body === "") continue;
    const joins =
      grouping &&
      group !== undefined &&
      group.speakerKey === key &&
      !endsSentence(group.bodies.at(-1) ?? "") &&
      line.timestamp - group.lastAt < joinGapMs &&
      line.timestamp - group.firstAt < groupSpanMs;
    if (joins && group !== undefined) {
      group.bodies.push(body);
      group.lineIds.push(line.id);
      group.lastAt = line.timestamp;
    } else {
      flush();
      group = {
        prefix,
        speakerKey: key,
        bodies: [body],
        lineIds: [line.id],
        firstAt: line.timestamp,
        lastAt: line.timestamp,
      };
    }
  }
  flush();
  return rows;
}

// The rows shown: the newest `shown` of them, and how many earlier ones wait above.
export function visibleRows<T>(rows: readonly T[], shown: number): { rows: T[]; hidden: number } {
  const hidden = Math.max(0, rows.length - shown);
  return { rows: rows.slice(hidden), hidden };
}

export const loadEarlierLabel = (hidden: number): string =>
  `Scroll up to load ${Math.min(hidden, rowsPerLoad)} earlier lines`;
