// A final of the speaker lane, split where the diarization timeline says the voice changed.
// The server's partial updates tell which words had arrived by when; the lane's send log
// maps an update's time back to the capture time of the audio it had heard (900 ms lag).
import { attribute, distinctVoices, settledEnd, voiceChanges, voiceOf, type Attribution } from "./attribution";
import type { DiarizationTimeline } from "./diarization-timeline";
import type { Capture } from "./turn-capture";

export interface TurnUpdate {
  at: number;
  words: number;
}

export interface FinalPiece {
  text: string;
  capture: Capture;
  attribution: Attribution;
}

export const updateLagMs = 900;
const sentenceEndBonus = 900;
const changeReachMs = 1500;

// The capture time of the last frame sent at or before `time` - 900 ms.
export function captureAt(sendLog: [number, number][], time: number): number | undefined {
  const limit = time - updateLagMs;
  let lo = 0;
  let hi = sendLog.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((sendLog[mid] as [number, number])[0] <= limit) lo = mid + 1;
    else hi = mid;
  }
  return lo === 0 ? undefined : (sendLog[lo - 1] as [number, number])[1];
}

// Whether the final must wait for the timeline: more than one voice in the epoch and the
// settled timeline not yet reaching the audio the last update had heard. Answers the
// capture time to wait for, or undefined to emit at once.
export function holdUntil(
  timeline: DiarizationTimeline,
  capture: Capture | undefined,
  updates: TurnUpdate[],
  sendLog: [number, number][],
): number | undefined {
  if (capture === undefined) return undefined;
  if (distinctVoices(timeline, capture.captureEpoch) < 2) return undefined;
  const last = updates[updates.length - 1];
  const reached = last === undefined ? capture.captureEnd : (captureAt(sendLog, last.at) ?? capture.captureEnd);
  return settledEnd(timeline, capture.captureEpoch) >= reached ? undefined : reached;
}

interface Candidate {
  index: number;
  time: number;
  sentenceEnd: boolean;
}

function candidates(words: string[], updates: TurnUpdate[], sendLog: [number, number][]): Candidate[] {
  const out: Candidate[] = [];
  let previous: { words: number; time: number | undefined } | undefined;
  for (const update of updates) {
    const time = captureAt(sendLog, update.at);
    if (previous !== undefined && update.words > previous.words) {
      const p = previous.words;
      if (p >= 1 && p <= words.length - 1 && time !== undefined && previous.time !== undefined) {
        out.push({
          index: p,
          time: (time + previous.time) / 2,
          sentenceEnd: /[.!?]["'”’)\]]*$/.test(words[p - 1] ?? ""),
        });
      }
    }
    if (previous === undefined || update.words > previous.words) previous = { words: update.words, time };
  }
  return out;
}

function cut(capture: Capture, from: number, to: number): Capture {
  const length = capture.captureEnd - capture.captureStart;
  const share = length > 0 ? (to - from) / length : 1;
  return {
    ...capture,
    captureStart: from,
    captureEnd: to,
    voicedMs: Math.max(1, Math.round(capture.voicedMs * share)),
  };
}

export function splitSpeakerFinal(
  timeline: DiarizationTimeline,
  text: string,
  updates: TurnUpdate[],
  sendLog: [number, number][],
  capture: Capture,
): FinalPiece[] {
  const words = text.split(/\s+/).filter((w) => w !== "");
  const changes = words.length < 2 ? [] : voiceChanges(timeline, capture);
  const splits: { index: number; at: number }[] = [];
  if (changes.length > 0) {
    const all = candidates(words, updates, sendLog);
    let lastIndex = 0;
    for (const change of changes) {
      let best: Candidate | undefined;
      let bestScore = Infinity;
      for (const c of all) {
        if (c.index <= lastIndex || Math.abs(c.time - change.at) > changeReachMs) continue;
        const score = Math.abs(c.time - change.at) - (c.sentenceEnd ? sentenceEndBonus : 0);
        if (score < bestScore) {
          best = c;
          bestScore = score;
        }
      }
      if (best === undefined) continue;
      lastIndex = best.index;
      splits.push({ index: best.index, at: Math.min(capture.captureEnd, Math.max(capture.captureStart, change.at)) });
    }
  }
  const raw: { text: string; capture: Capture }[] = [];
  let from = 0;
  let cutAt = capture.captureStart;
  for (const split of splits) {
    raw.push({ text: words.slice(from, split.index).join(" "), capture: cut(capture, cutAt, split.at) });
    from = split.index;
    cutAt = split.at;
  }
  raw.push({
    text: splits.length === 0 ? text.trim() : words.slice(from).join(" "),
    capture: splits.length === 0 ? capture : cut(capture, cutAt, capture.captureEnd),
  });
  const pieces: FinalPiece[] = [];
  for (const piece of raw) {
    const attribution = attribute(timeline, piece.capture);
    const prev = pieces[pieces.length - 1];
    if (prev !== undefined && voiceOf(prev.attribution) === voiceOf(attribution)) {
      const joined = {
        ...prev.capture,
        captureEnd: piece.capture.captureEnd,
        voicedMs: prev.capture.voicedMs + piece.capture.voicedMs,
      };
      pieces[pieces.length - 1] = {
        text: `${prev.text} ${piece.text}`,
        capture: joined,
        attribution: attribute(timeline, joined),
      };
    } else pieces.push({ ...piece, attribution });
  }
  return pieces;
}
