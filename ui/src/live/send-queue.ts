// The interface between a speech-to-text client and its send queue: the lane queue in
// dual-lane mode, the turn scheduler with one connection. The client offers the queue a
// host (its socket and callbacks); the queue decides which frames reach the socket, when.
import type { AudioSource } from "./pcm-batch";
import type { Capture } from "./turn-capture";

export interface BacklogDrop {
  droppedFrames: number;
  droppedMs: number;
  depthBefore: number;
  depthAfter: number;
}

// A diagnostic line for `log_audio_pipeline_health_event`.
export interface HealthEvent {
  component: string;
  event: string;
  [field: string]: string | number | undefined;
}

export interface QueueHost {
  isReady(): boolean;
  hasSocket(): boolean;
  isSocketOpen(): boolean;
  // Throws "STT WebSocket closed during source audio dispatch" when the socket is not open.
  sendToSocket(bytes: ArrayBuffer): void;
  // A JSON control message on the same socket (the single connection's flush handshake).
  sendControl(text: string): void;
  afterChunkSent(source: AudioSource, bytesLeft: number): void;
  onJobDispatched(): void;
  onFrameCaptured(timestamp: number): void;
  onSpeechFrame(source: AudioSource, timestamp: number): void;
  onIngestBacklog(drop: BacklogDrop): void;
  onDispatchError(error: unknown): void;
  health(event: HealthEvent): void;
  debug(line: string): void;
  // The start-up milestone "first_stt_job_dispatched", once per meeting start.
  milestone(name: string): void;
}

export type Gate = "closed" | "opening" | "open";

export interface QueueStatus {
  queuedJobs: number;
  activeSource: AudioSource | undefined;
  queuedBacklogMs: number;
  oldestQueuedAgeMs: number;
  bufferedFrames: number;
  gate?: Gate;
}

export interface SendQueue {
  enqueueFrame(pcm: ArrayBuffer, source: AudioSource, isSpeech: boolean, timestamp: number): void;
  kick(): void;
  recoverAfterDisconnect(lastReceiveTime: number): void;
  reset(): void;
  notifyTurnStart(): void;
  notifyTurnEnd(empty: boolean, source: AudioSource | undefined): void;
  rearmWatchdog(): void;
  clearWatchdog(): void;
  getTurnEndTargetSource(): AudioSource | undefined;
  getActiveTurnSource(): AudioSource | undefined;
  getActiveOwnerSource(): AudioSource | undefined;
  peekTurnCapture(source: AudioSource): Capture | undefined;
  takeTurnCapture(source: AudioSource): Capture | undefined;
  // Resolves with the number of frames that could not be handed over.
  drainGrantNext(): Promise<number>;
  getStatus(): QueueStatus;
  setFlushCapable(capable: boolean, boundMs: number | undefined): void;
  completeFlush(seq: number, ok: boolean, reason: string): void;
  isFlushing(): boolean;
}

// Wall time and timers, injected so tests run under fake timers.
export interface QueueClock {
  now(): number;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemClock: QueueClock = {
  now: () => Date.now(),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface QueueFrame {
  pcm: ArrayBuffer;
  ts: number;
  speech: boolean;
}

// One zeroed frame for every send of silence: a socket send copies what it is given and
// nothing writes to it, so the 32 ms silence clock allocates nothing.
const zeroFrame = new ArrayBuffer(1024);
export const silenceFrame = (): ArrayBuffer => zeroFrame;

// The speech flags of the last 32 frames held back, with the counts the opening tiers read
// and the strict latch (set once 16 of the last 32 are speech, until the window is reset).
export class SpeechWindow {
  #flags: boolean[] = [];
  #latched = false;

  push(speech: boolean): void {
    this.#flags.push(speech);
    if (this.#flags.length > 32) this.#flags.shift();
    if (this.last(32) >= 16) this.#latched = true;
  }

  last(n: number): number {
    let count = 0;
    for (let i = Math.max(0, this.#flags.length - n); i < this.#flags.length; i++) if (this.#flags[i]) count++;
    return count;
  }

  get latched(): boolean {
    return this.#latched;
  }

  reset(): void {
    this.#flags = [];
    this.#latched = false;
  }

  rebuild(frames: QueueFrame[]): void {
    this.reset();
    for (const f of frames.slice(-32)) this.push(f.speech);
  }
}
