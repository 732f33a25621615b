// The meeting's transcript as an agent receives it, and what each tab has been sent.
//
// A line goes out as its local time in square brackets, the speaker ("You" for the
// microphone, a voice's name or "Speaker" and its number, else "Speaker") and the text:
// "[14:03:07] Dana: Let's ship it". Resume markers are not speech and are never sent.
//
// Per tab the interface remembers every line sent (id → text) and each send (after which
// line, at what time). A line counts as new for a tab until it was sent there with the
// same text, so a line corrected after a send is new again.
import type { TranscriptLine } from "../../assist-chat/types";
import { isResumeLine } from "../../assist-chat/transcript-rows";
import type { SpeakerNames } from "../../meeting/presentation";
import { presentLine } from "../../meeting/presentation";

export const railLinesShown = 200;

export interface SendLine {
  id: string;
  text: string;
}

export interface SendMark {
  // The last line the send held.
  after: string;
  at: number;
}

export interface SentMemory {
  lines: ReadonlyMap<string, string>;
  sends: readonly SendMark[];
}

export const emptyMemory: SentMemory = { lines: new Map(), sends: [] };

const pad = (n: number) => String(n).padStart(2, "0");

export const clockOf = (at: number): string => {
  const d = new Date(at);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
};

export const shortClockOf = (at: number): string => {
  const d = new Date(at);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
};

export function speakerOf(text: string, names: SpeakerNames): { speaker: string; body: string } {
  const shown = presentLine(text, names);
  return { speaker: shown.name === "" ? "Speaker" : shown.name, body: shown.body };
}

export const spokenLines = (lines: readonly TranscriptLine[]): TranscriptLine[] =>
  lines.filter((line) => !isResumeLine(line));

export function sendLines(lines: readonly TranscriptLine[], names: SpeakerNames): SendLine[] {
  return spokenLines(lines).map((line) => {
    const { speaker, body } = speakerOf(line.text, names);
    return { id: line.id, text: `[${clockOf(line.timestamp)}] ${speaker}: ${body}` };
  });
}

export const isSent = (memory: SentMemory, line: SendLine): boolean => memory.lines.get(line.id) === line.text;

export const newLineCount = (lines: readonly SendLine[], memory: SentMemory): number =>
  lines.reduce((count, line) => count + (isSent(memory, line) ? 0 : 1), 0);

// The memory after a send of `lines` at `at`: every line sent, and a mark after the last.
export function remembered(memory: SentMemory, lines: readonly SendLine[], at: number): SentMemory {
  const sent = new Map(memory.lines);
  for (const line of lines) sent.set(line.id, line.text);
  const last = lines.at(-1);
  return { lines: sent, sends: last === undefined ? memory.sends : [...memory.sends, { after: last.id, at }] };
}

export type RailRow =
  | { kind: "line"; id: string; time: string; speaker: string; text: string; sent: boolean }
  | { kind: "mark"; id: string; text: string };

// The rail: the last 200 spoken lines, each marked sent or not for the selected tab, and
// "Sent #n at 14:03" after the last line of each send.
export function railRows(lines: readonly TranscriptLine[], names: SpeakerNames, memory: SentMemory): RailRow[] {
  const spoken = spokenLines(lines);
  const shown = spoken.slice(-railLinesShown);
  const marks = new Map<string, { n: number; at: number }[]>();
  memory.sends.forEach((send, index) => {
    const list = marks.get(send.after) ?? [];
    list.push({ n: index + 1, at: send.at });
    marks.set(send.after, list);
  });
  return shown.flatMap((line): RailRow[] => {
    const { speaker, body } = speakerOf(line.text, names);
    const text = `[${clockOf(line.timestamp)}] ${speaker}: ${body}`;
    const row: RailRow = {
      kind: "line",
      id: line.id,
      time: clockOf(line.timestamp),
      speaker,
      text: body,
      sent: memory.lines.get(line.id) === text,
    };
    const after = (marks.get(line.id) ?? []).map((mark): RailRow => ({
      kind: "mark",
      id: `mark-${mark.n}`,
      text: `Sent #${mark.n} at ${shortClockOf(mark.at)}`,
    }));
    return [row, ...after];
  });
}
