// The diarization timeline of one window: the back end's speaker segments of the system
// audio, keyed by start time (a segment with the same start replaces the earlier one), at
// most 6000 (the oldest inserted go first), in epochs: a new capture session clears it and
// raises the epoch. Listeners hear every insertion.

export type SegmentKind = "speaker" | "ambiguous" | "provisional" | "unlabelled";

export interface Segment {
  startMs: number;
  endMs: number;
  clusterId: string;
  kind: SegmentKind;
  candidates: string[];
  spans: [number, number][];
  similarity: number;
  margin: number;
  rule: string;
  epoch: number;
}

export interface TimelineInsertion {
  startMs: number;
  endMs: number;
  rule: string;
}

export const maxTimelineSegments = 6000;

export class DiarizationTimeline {
  #epoch = 0;
  readonly #segments = new Map<number, Segment>();
  readonly #listeners = new Set<(insertion: TimelineInsertion) => void>();
  // Segments sorted by start and the longest duration among them, rebuilt on demand.
  #sorted: Segment[] | undefined;
  #longest = 0;

  get epoch(): number {
    return this.#epoch;
  }

  get size(): number {
    return this.#segments.size;
  }

  add(segment: Segment): void {
    this.#segments.delete(segment.startMs);
    this.#segments.set(segment.startMs, segment);
    while (this.#segments.size > maxTimelineSegments) {
      const oldest = this.#segments.keys().next().value as number;
      this.#segments.delete(oldest);
    }
    this.#sorted = undefined;
    const insertion = { startMs: segment.startMs, endMs: segment.endMs, rule: segment.rule };
    for (const listener of [...this.#listeners]) listener(insertion);
  }

  clear(): void {
    this.#segments.clear();
    this.#sorted = undefined;
    this.#epoch++;
  }

  subscribe(listener: (insertion: TimelineInsertion) => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  // Segments of `epoch` overlapping [start, end), in start order.
  overlapping(epoch: number, start: number, end: number): Segment[] {
    const sorted = this.#index();
    // First segment that could reach `start`: its start is at least start - longest.
    let lo = 0;
    let hi = sorted.length;
    const from = start - this.#longest;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if ((sorted[mid] as Segment).startMs < from) lo = mid + 1;
      else hi = mid;
    }
    const out: Segment[] = [];
    for (let i = lo; i < sorted.length; i++) {
      const s = sorted[i] as Segment;
      if (s.startMs >= end) break;
      if (s.epoch === epoch && s.endMs > start) out.push(s);
    }
    return out;
  }

  // Every segment of `epoch`, in start order.
  ofEpoch(epoch: number): Segment[] {
    return this.#index().filter((s) => s.epoch === epoch);
  }

  #index(): Segment[] {
    if (this.#sorted === undefined) {
      this.#sorted = [...this.#segments.values()].sort((a, b) => a.startMs - b.startMs);
      this.#longest = this.#sorted.reduce((m, s) => Math.max(m, s.endMs - s.startMs), 0);
    }
    return this.#sorted;
  }
}

const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

// Reads a "diarization-timeline" payload; undefined for one without numeric start_ms and
// end_ms or without a string cluster_id.
export function readTimelinePayload(payload: unknown, epoch: number): Segment | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const p = payload as Record<string, unknown>;
  const startMs = num(p.start_ms);
  const endMs = num(p.end_ms);
  if (startMs === undefined || endMs === undefined || typeof p.cluster_id !== "string") return undefined;
  const clusterId = p.cluster_id;
  const kinds: SegmentKind[] = ["speaker", "ambiguous", "provisional", "unlabelled"];
  const kind: SegmentKind = kinds.includes(p.kind as SegmentKind)
    ? (p.kind as SegmentKind)
    : p.provisional === true && clusterId !== ""
      ? "provisional"
      : clusterId !== ""
        ? "speaker"
        : "unlabelled";
  const spans = Array.isArray(p.spans)
    ? p.spans.flatMap((s): [number, number][] => {
        if (!Array.isArray(s)) return [];
        const a = num(s[0]);
        const b = num(s[1]);
        return a !== undefined && b !== undefined ? [[a, b]] : [];
      })
    : [];
  const text = (v: unknown) => (typeof v === "string" ? v : undefined);
  return {
    startMs,
    endMs,
    clusterId,
    kind,
    candidates: strings(p.ambiguous),
    spans,
    similarity: num(p.sim) ?? num(p.similarity) ?? 0,
    margin: num(p.margin) ?? 0,
    rule: text(p.evidence) ?? text(p.rule) ?? "",
    epoch,
  };
}
