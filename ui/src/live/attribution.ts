// Which voice of the other side spoke a capture range, read off the diarization timeline:
// each segment's voiced spans (or the whole segment) are cut to the range, keyed by voice,
// candidates or kind, and the largest share wins when it clearly leads. Attribution never
// fails: missing or unsettled diarization answers an unknown outcome.
import type { Capture } from "./turn-capture";
import type { DiarizationTimeline, Segment } from "./diarization-timeline";

export type Outcome =
  | { outcome: "attributed"; speaker: string; coverage: number; margin: number }
  | { outcome: "attributed_inferred"; speaker: string; coverage: null; inferred: true }
  | { outcome: "ambiguous"; candidates: string[]; coverage: number }
  | { outcome: "unknown"; reason: "no_voiced_audio" | "no_segment" | "unsettled" };

export type Attribution = Outcome & { shares: Record<string, number>; voicedMs: number };

export interface CaptureRange {
  captureStart: number;
  captureEnd: number;
  voicedMs: number;
  captureEpoch: number;
}

export const voiceOf = (a: Attribution | undefined): string | undefined =>
  a !== undefined && (a.outcome === "attributed" || a.outcome === "attributed_inferred") ? a.speaker : undefined;

function keyOf(s: Segment): string {
  if (s.kind === "speaker") return `speaker:${s.clusterId}`;
  if (s.kind === "ambiguous") return `ambiguous:${[...s.candidates].sort().join("+")}`;
  return s.kind;
}

// Total length of the union of intervals.
export function unionLength(spans: [number, number][]): number {
  const sorted = spans.filter(([a, b]) => b > a).sort((x, y) => x[0] - y[0]);
  let total = 0;
  let curStart = -Infinity;
  let curEnd = -Infinity;
  for (const [a, b] of sorted) {
    if (a > curEnd) {
      if (curEnd > curStart) total += curEnd - curStart;
      curStart = a;
      curEnd = b;
    } else if (b > curEnd) curEnd = b;
  }
  if (curEnd > curStart) total += curEnd - curStart;
  return total;
}

function cutSpans(s: Segment, start: number, end: number): [number, number][] {
  const spans = s.spans.length > 0 ? s.spans : [[s.startMs, s.endMs] as [number, number]];
  return spans.map(([a, b]): [number, number] => [Math.max(a, start), Math.min(b, end)]).filter(([a, b]) => b > a);
}

function fallback(timeline: DiarizationTimeline, epoch: number): Outcome {
  const voices = new Set<string>();
  for (const s of timeline.ofEpoch(epoch)) {
    if (s.kind === "speaker") voices.add(s.clusterId);
    else if (s.kind === "ambiguous") s.candidates.forEach((c) => voices.add(c));
  }
  const [only] = voices;
  return voices.size === 1 && only !== undefined
    ? { outcome: "attributed_inferred", speaker: only, coverage: null, inferred: true }
    : { outcome: "unknown", reason: "no_segment" };
}

export function attribute(timeline: DiarizationTimeline, capture: CaptureRange): Attribution {
  const { captureStart: start, captureEnd: end, voicedMs: given, captureEpoch: epoch } = capture;
  const perKey = new Map<string, [number, number][]>();
  const all: [number, number][] = [];
  const segments = timeline.overlapping(epoch, start, end);
  const keyed = new Map<string, Segment>();
  for (const s of segments) {
    const key = keyOf(s);
    const cut = cutSpans(s, start, end);
    const list = perKey.get(key) ?? [];
    list.push(...cut);
    perKey.set(key, list);
    all.push(...cut);
    if (!keyed.has(key)) keyed.set(key, s);
  }
  const covered = unionLength(all);
  const voiced = given > 0 ? Math.max(given, covered) : covered;
  if (voiced <= 0) return { outcome: "unknown", reason: "no_voiced_audio", shares: {}, voicedMs: 0 };
  if (segments.length === 0) {
    return { ...fallback(timeline, epoch), shares: { uncovered: 1 }, voicedMs: voiced };
  }
  const shares: Record<string, number> = {};
  for (const [key, spans] of perKey) shares[key] = unionLength(spans) / voiced;
  shares.uncovered = Math.max(0, (voiced - covered) / voiced);
  const ranked = Object.entries(shares).sort((a, b) => b[1] - a[1]);
  const [topKey, topShare] = ranked[0] as [string, number];
  const second = ranked[1]?.[1] ?? 0;
  const base = { shares, voicedMs: voiced };
  if (topKey === "uncovered") return { ...fallback(timeline, epoch), ...base };
  if (topKey === "provisional" || topKey === "unlabelled") return { outcome: "unknown", reason: "unsettled", ...base };
  if (topKey.startsWith("ambiguous:")) {
    return {
      outcome: "ambiguous",
      candidates: [...(keyed.get(topKey)?.candidates ?? [])].sort(),
      coverage: topShare,
      ...base,
    };
  }
  if (topShare <= second) {
    const candidates = ranked
      .slice(0, 2)
      .filter(([key]) => key.startsWith("speaker:"))
      .map(([key]) => key.slice("speaker:".length));
    return { outcome: "ambiguous", candidates, coverage: topShare, ...base };
  }
  return {
    outcome: "attributed",
    speaker: topKey.slice("speaker:".length),
    coverage: topShare,
    margin: topShare - second,
    ...base,
  };
}

// The largest end among the epoch's segments that are not provisional.
export function settledEnd(timeline: DiarizationTimeline, epoch: number): number {
  return timeline.ofEpoch(epoch).reduce((m, s) => (s.kind === "provisional" ? m : Math.max(m, s.endMs)), -Infinity);
}

export function distinctVoices(timeline: DiarizationTimeline, epoch: number): number {
  return new Set(
    timeline
      .ofEpoch(epoch)
      .filter((s) => s.kind === "speaker")
      .map((s) => s.clusterId),
  ).size;
}

export interface VoiceChange {
  at: number;
  from: string;
  to: string;
}

interface Run {
  voice: string;
  first: number;
  last: number;
  voicedMs: number;
}

function mergeRuns(runs: Run[]): Run[] {
  const out: Run[] = [];
  for (const r of runs) {
    const prev = out[out.length - 1];
    if (prev !== undefined && prev.voice === r.voice) {
      prev.last = Math.max(prev.last, r.last);
      prev.voicedMs += r.voicedMs;
    } else out.push({ ...r });
  }
  return out;
}

// Where the voice changes inside a capture: runs of one voice with at least
// `minimumVoicedMs` voiced, a change halfway between one run's end and the next one's start.
export function voiceChanges(timeline: DiarizationTimeline, capture: Capture, minimumVoicedMs = 800): VoiceChange[] {
  const { captureStart: start, captureEnd: end } = capture;
  const raw: Run[] = timeline
    .overlapping(capture.captureEpoch, start, end)
    .filter((s) => s.kind === "speaker")
    .map((s) => ({
      voice: s.clusterId,
      first: Math.max(s.startMs, start),
      last: Math.min(s.endMs, end),
      voicedMs: unionLength(cutSpans(s, start, end)),
    }));
  const runs = mergeRuns(mergeRuns(raw).filter((r) => r.voicedMs >= minimumVoicedMs));
  const changes: VoiceChange[] = [];
  for (let i = 1; i < runs.length; i++) {
    const prev = runs[i - 1] as Run;
    const next = runs[i] as Run;
    changes.push({ at: (Math.min(prev.last, next.first) + next.first) / 2, from: prev.voice, to: next.voice });
  }
  return changes;
}
