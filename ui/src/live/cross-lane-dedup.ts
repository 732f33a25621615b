// Echo removal between the two lanes: the microphone hears the other side through the
// speakers, so both lanes can transcribe the same words. A result of one lane that repeats
// a recent final (or the open partial) of the other lane closely enough, at about the same
// time, is hidden or dropped; a microphone final on a degraded path that overlaps the
// speaker lane's open partial waits briefly to be decided once more.
import type { AudioSource } from "./pcm-batch";
import type { QueueClock } from "./send-queue";
import type { FinalMeta } from "./stt-client";

export interface LaneRules {
  minTokens: number;
  dropSimilarity: number;
  toleranceMs: number;
}

export const laneRules: Record<AudioSource, LaneRules> = {
  mic: { minTokens: 3, dropSimilarity: 0.75, toleranceMs: 600 },
  speaker: { minTokens: 4, dropSimilarity: 0.85, toleranceMs: 800 },
};
const suspectSimilarity = 0.6;
const finalsKeptMs = 4000;
const micHoldMs = 1200;

export function tokensOf(text: string): string[] {
  return text
    .replace(/^\[[^\]]*\]\s*/, "")
    .toLowerCase()
    .split(/\s+/)
    .map((t) => t.replace(/[^\p{L}\p{N}]/gu, ""))
    .filter((t) => t !== "");
}

export function commonLength(a: string[], b: string[]): number {
  const row = new Array<number>(b.length + 1).fill(0);
  for (const x of a) {
    let diagonal = 0;
    for (let j = 1; j <= b.length; j++) {
      const up = row[j] as number;
      row[j] = x === b[j - 1] ? diagonal + 1 : Math.max(up, row[j - 1] as number);
      diagonal = up;
    }
  }
  return row[b.length] as number;
}

interface Range {
  start: number;
  end: number;
}

interface Entry {
  tokens: string[];
  capture: Range | undefined;
  at: number;
  turnStart?: number;
}

const rangeOf = (meta: FinalMeta | undefined): Range | undefined =>
  meta?.capture === undefined ? undefined : { start: meta.capture.captureStart, end: meta.capture.captureEnd };

export interface DedupSink {
  emit(lane: AudioSource, text: string, meta: FinalMeta | undefined): void;
  showPartial(lane: AudioSource, text: string): void;
  clearPartial(lane: AudioSource): void;
  dropped(lane: AudioSource, similarity: number, common: number, drops: number): void;
  suspect(lane: AudioSource, similarity: number): void;
}

export class CrossLaneDedup {
  readonly #clock: QueueClock;
  readonly #sink: DedupSink;
  readonly #micDegraded: () => boolean;
  readonly #finals: Record<AudioSource, Entry[]> = { mic: [], speaker: [] };
  readonly #open: Partial<Record<AudioSource, Entry>> = {};
  readonly #visible: Partial<Record<AudioSource, string>> = {};
  #held: { text: string; meta: FinalMeta | undefined; timer: unknown } | undefined;
  readonly counters = { hiddenPartials: 0, drops: 0, suspects: 0 };

  constructor(clock: QueueClock, sink: DedupSink, micDegraded: () => boolean) {
    this.#clock = clock;
    this.#sink = sink;
    this.#micDegraded = micDegraded;
  }

  partial(lane: AudioSource, text: string, turnStart: number | undefined): void {
    const tokens = tokensOf(text);
    const now = this.#clock.now();
    this.#open[lane] = { tokens, capture: undefined, at: now, ...(turnStart === undefined ? {} : { turnStart }) };
    if (tokens.length >= laneRules[lane].minTokens) {
      const best = this.#best(lane, tokens, undefined, true);
      if (
        best !== undefined &&
        best.similarity >= laneRules[lane].dropSimilarity &&
        best.common >= laneRules[lane].minTokens
      ) {
        this.counters.hiddenPartials++;
        return;
      }
    }
    this.#visible[lane] = text;
    this.#sink.showPartial(lane, text);
  }

  final(lane: AudioSource, text: string, meta: FinalMeta | undefined, forced = false): void {
    if (lane === "mic" && this.#held !== undefined && !forced) this.flush();
    const tokens = tokensOf(text);
    const rules = laneRules[lane];
    const capture = rangeOf(meta);
    if (tokens.length >= rules.minTokens) {
      const best = this.#best(lane, tokens, capture, false);
      if (
        best !== undefined &&
        best.inTime &&
        !(best.open && best.startOffset > 0) &&
        best.similarity >= rules.dropSimilarity &&
        best.common >= rules.minTokens
      ) {
        this.counters.drops++;
        delete this.#open[lane];
        delete this.#visible[lane];
        this.#sink.clearPartial(lane);
        this.#sink.dropped(lane, best.similarity, best.common, this.counters.drops);
        this.#reshowOther(lane);
        return;
      }
      const other = this.#open[lane === "mic" ? "speaker" : "mic"];
      if (
        lane === "mic" &&
        !forced &&
        this.#micDegraded() &&
        other !== undefined &&
        commonLength(tokens, other.tokens) >= 2
      ) {
        this.#held = { text, meta, timer: this.#clock.setTimeout(() => this.flush(), micHoldMs) };
        return;
      }
      if (best !== undefined && best.inTime && best.similarity >= suspectSimilarity && best.common >= 2) {
        this.counters.suspects++;
        this.#sink.suspect(lane, best.similarity);
      }
    }
    this.#finals[lane].push({ tokens, capture, at: this.#clock.now() });
    delete this.#open[lane];
    delete this.#visible[lane];
    this.#sink.emit(lane, text, meta);
    this.#reshowOther(lane);
  }

  // Releases a held microphone final now, decided as forced.
  flush(): void {
    const held = this.#held;
    if (held === undefined) return;
    this.#held = undefined;
    this.#clock.clearTimeout(held.timer);
    this.final("mic", held.text, held.meta, true);
  }

  reset(): void {
    if (this.#held !== undefined) this.#clock.clearTimeout(this.#held.timer);
    this.#held = undefined;
    this.#finals.mic = [];
    this.#finals.speaker = [];
    delete this.#open.mic;
    delete this.#open.speaker;
  }

  #reshowOther(lane: AudioSource): void {
    const other: AudioSource = lane === "mic" ? "speaker" : "mic";
    const text = this.#visible[other];
    if (text !== undefined) this.#sink.showPartial(other, text);
  }

  #best(lane: AudioSource, tokens: string[], capture: Range | undefined, partial: boolean) {
    const other: AudioSource = lane === "mic" ? "speaker" : "mic";
    const now = this.#clock.now();
    this.#finals[other] = this.#finals[other].filter((f) => now - f.at <= finalsKeptMs);
    const candidates: { entry: Entry; open: boolean }[] = this.#finals[other].map((entry) => ({ entry, open: false }));
    const open = this.#open[other];
    if (open !== undefined && (!partial || open.tokens.length > 0)) candidates.push({ entry: open, open: true });
    let best: { similarity: number; common: number; inTime: boolean; open: boolean; startOffset: number } | undefined;
    for (const { entry, open: isOpen } of candidates) {
      if (entry.tokens.length === 0 || tokens.length === 0) continue;
      const common = commonLength(tokens, entry.tokens);
      const similarity = common / Math.min(tokens.length, entry.tokens.length);
      if (best !== undefined && similarity <= best.similarity) continue;
      const gap =
        capture === undefined || entry.capture === undefined
          ? 0
          : Math.max(capture.start, entry.capture.start) - Math.min(capture.end, entry.capture.end);
      const startOffset =
        isOpen && entry.turnStart !== undefined && capture !== undefined ? entry.turnStart - capture.start : 0;
      best = { similarity, common, inTime: gap <= laneRules[lane].toleranceMs, open: isOpen, startOffset };
    }
    return best;
  }
}
