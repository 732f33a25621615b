// Shared by the two lanes of a meeting: tells each lane whether the other one is speaking
// (its gate is not closed, or it heard speech very recently), and whether the microphone
// path is degraded (no echo cancellation).
import type { AudioSource } from "./pcm-batch";

const recentSpeechMs: Record<AudioSource, number> = { mic: 800, speaker: 2000 };

export class LaneCoordinator {
  readonly #micDegraded: () => boolean;
  readonly #lastSpeech: Record<AudioSource, number> = { mic: -Infinity, speaker: -Infinity };
  readonly #gateOpen: Record<AudioSource, boolean> = { mic: false, speaker: false };

  constructor(micDegraded: () => boolean = () => false) {
    this.#micDegraded = micDegraded;
  }

  micDegraded(): boolean {
    return this.#micDegraded();
  }

  noteSpeech(lane: AudioSource, time: number): void {
    if (time > this.#lastSpeech[lane]) this.#lastSpeech[lane] = time;
  }

  setGateOpen(lane: AudioSource, notClosed: boolean): void {
    this.#gateOpen[lane] = notClosed;
  }

  // Asked by `lane` about the other lane, at `time`.
  otherActive(lane: AudioSource, time: number): boolean {
    const other: AudioSource = lane === "mic" ? "speaker" : "mic";
    return this.#gateOpen[other] || time - this.#lastSpeech[other] <= recentSpeechMs[lane];
  }

  reset(): void {
    this.#lastSpeech.mic = this.#lastSpeech.speaker = -Infinity;
    this.#gateOpen.mic = this.#gateOpen.speaker = false;
  }
}
