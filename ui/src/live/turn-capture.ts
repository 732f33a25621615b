// The capture-time range of the speech frames sent to the server in the current turn, per
// source. A final takes the range (closing it, with the next turn id); a partial peeks.
import type { AudioSource } from "./pcm-batch";

export interface Capture {
  turnId: number;
  source: AudioSource;
  captureStart: number;
  captureEnd: number;
  voicedMs: number;
  captureEpoch: number;
}

interface OpenRange {
  start: number;
  end: number;
  voicedMs: number;
  epoch: number;
}

export class TurnCapture {
  readonly #epoch: () => number;
  readonly #open = new Map<AudioSource, OpenRange>();
  #nextTurn = 1;

  // `epoch` answers the diarization epoch current when a range opens.
  constructor(epoch: () => number) {
    this.#epoch = epoch;
  }

  onFrameSent(source: AudioSource, time: number, speech: boolean, ms: number): void {
    if (!speech || !Number.isFinite(time)) return;
    const range = this.#open.get(source);
    if (range === undefined) {
      this.#open.set(source, { start: time, end: time + ms, voicedMs: ms, epoch: this.#epoch() });
      return;
    }
    range.start = Math.min(range.start, time);
    range.end = Math.max(range.end, time + ms);
    range.voicedMs += ms;
  }

  peek(source: AudioSource): Capture | undefined {
    const range = this.#open.get(source);
    return range === undefined ? undefined : this.#capture(0, source, range);
  }

  take(source: AudioSource): Capture | undefined {
    const range = this.#open.get(source);
    if (range === undefined) return undefined;
    this.#open.delete(source);
    return this.#capture(this.#nextTurn++, source, range);
  }

  reset(): void {
    this.#open.clear();
  }

  #capture(turnId: number, source: AudioSource, r: OpenRange): Capture {
    return { turnId, source, captureStart: r.start, captureEnd: r.end, voicedMs: r.voicedMs, captureEpoch: r.epoch };
  }
}
