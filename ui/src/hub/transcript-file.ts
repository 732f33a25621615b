// Reading a transcript file the user picked to bring a meeting back: the meeting id and
// start time from the file's name, and the spoken lines from its blocks
// ("[label H:MM] text", separated by blank lines) with their times, a meeting that runs
// past midnight moving its later lines to the next day.
import dayjs from "dayjs";
import { randomBase36 } from "../meeting/ids";

export interface TranscriptSource {
  // The meeting's card id.
  meetingId: string;
  // Milliseconds.
  startedAt: number;
}

export interface RecoveredLine {
  id: string;
  // "[label] text".
  text: string;
  timestamp: number;
}

const savedName = /^((?:sysaudio_conv|meeting|recovered)_(\d{10,})_[a-z0-9]+)-transcript\.md$/i;

// A saved meeting's file name gives its id and start; any other name a fresh id starting now.
export function transcriptSource(fileName: string, now: number, random: () => number): TranscriptSource {
  const m = savedName.exec(fileName);
  if (m !== null) return { meetingId: m[1] as string, startedAt: Number(m[2]) };
  return { meetingId: `recovered_${now}_${randomBase36(8, random)}`, startedAt: now };
}

export interface TranscriptBlock {
  label: string;
  hour: number;
  minute: number;
  text: string;
}

const blockHead = /^\[([^\]\n]{1,40}) (\d{1,2}):(\d{2})\]/;
const blockStart = /\n(?:[ \t]*\n)+(?=\[[^\]\n]{1,40} \d{1,2}:\d{2}\])/;

// The blocks that hold a spoken line, in file order.
export function transcriptBlocks(markdown: string): TranscriptBlock[] {
  return markdown
    .replace(/\r\n?/g, "\n")
    .split(blockStart)
    .flatMap((block): TranscriptBlock[] => {
      const m = blockHead.exec(block);
      if (m === null) return [];
      const label = (m[1] as string).trim();
      if (label === "" || label.includes("_")) return [];
      const text = block.slice(m[0].length).trim();
      if (text === "") return [];
      return [{ label, hour: Number(m[2]), minute: Number(m[3]), text }];
    });
}

const minuteMs = 60_000;

// The lines with their ids and times: each block's hour and minute on the start's day, a
// day later once a time falls more than a minute behind the line before; the index (mod
// 1000) is added in milliseconds so that no two lines share a time.
export function recoveredLines(blocks: readonly TranscriptBlock[], source: TranscriptSource): RecoveredLine[] {
  const day = dayjs(source.startedAt).startOf("day");
  let days = 0;
  let previous: number | undefined;
  return blocks.map((block, index) => {
    const at = (offset: number) => day.add(offset, "day").hour(block.hour).minute(block.minute).valueOf();
    let time = at(days);
    if (previous !== undefined && time < previous - minuteMs) {
      days++;
      time = at(days);
    }
    previous = time;
    return {
      id: `recovered-${source.meetingId}-${index}`,
      text: `[${block.label}] ${block.text}`,
      timestamp: time + (index % 1000),
    };
  });
}

// "Meeting - 2025-03-04 09:05 (recovered)".
export const recoveredTitle = (startedAt: number): string =>
  `Meeting - ${dayjs(startedAt).format("YYYY-MM-DD HH:mm")} (recovered)`;
