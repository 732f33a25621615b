// The send queue of a single speech-to-text connection carrying both sources. One source
// owns the connection at a time (an epoch): its audio is sent, the other's speech waits
// and is handed over in a paced burst when ownership switches. A switch first lets the
// server finish the owner's turn, by the flush handshake when the server offers it, else
// by sending silence until the server is quiet.
import type { AudioSource } from "./pcm-batch";
import {
  type QueueClock,
  type QueueFrame,
  type QueueHost,
  type QueueStatus,
  type SendQueue,
  silenceFrame,
  systemClock,
} from "./send-queue";
import { TurnCapture, type Capture } from "./turn-capture";

const frameMs = 32;
const prerollLimit = 8;
const prerollInFront = 4;
const trailingKept = 20;
const framesPerTick = 4;
const maxCatchUp = 62;
const ownerSilentFrames = 10;
const switchSilentFrames = 12;
const maxHoldMs = 2000;
const noAckAfterSilent = 38;
const lateEndWindowMs = 2500;
const drainQuietMs = 200;
const drainCapMs = 2500;
const retryBurstLimit = 240;
const emptyEndIgnoreMs = 250;
const emptyEndGraceMs = 3000;
const watchdogMs = 15_000;
const softCooldownMs = 3000;
const backlogWarnEveryMs = 30_000;
const progressEveryMs = 10_000;

export type CandidateKind = "short" | "interrupt" | "soft" | "default";
const sources: AudioSource[] = ["mic", "speaker"];

interface Pending {
  frames: QueueFrame[];
  start: number | undefined;
  speech: number;
  sinceSpeech: number;
  flags: boolean[];
  eligible: boolean;
}

interface Epoch {
  id: number;
  source: AudioSource;
  startedAt: number;
  turnOpen: boolean;
  speechSent: boolean;
  turnStarted: boolean;
  seenTextSinceBurst: boolean;
  liveSpeechSinceBurst: boolean;
}

interface Drain {
  reason: string;
  target: AudioSource;
  targetKind: CandidateKind;
  needsAck: boolean;
  endSeen: boolean;
  quiet: unknown;
  cap: unknown;
  pad: unknown;
  lastPad: number;
}

// What each source has done since the last reset, for the 10 s progress snapshots.
interface Progress {
  captured: number;
  speech: number;
  bursts: number;
  lastCaptureAt: number | undefined;
}

const emptyProgress = (): Record<AudioSource, Progress> => ({
  mic: { captured: 0, speech: 0, bursts: 0, lastCaptureAt: undefined },
  speaker: { captured: 0, speech: 0, bursts: 0, lastCaptureAt: undefined },
});

const emptyPending = (): Pending => ({
  frames: [],
  start: undefined,
  speech: 0,
  sinceSpeech: 0,
  flags: [],
  eligible: false,
});

export interface TurnSchedulerOptions {
  host: QueueHost;
  epoch: () => number;
  clock?: QueueClock;
  maxBufferedFrames?: number;
}

export class TurnScheduler implements SendQueue {
  readonly #host: TurnSchedulerOptions["host"];
  readonly #clock: QueueClock;
  readonly #limit: number;
  readonly #turns: TurnCapture;
  #pending: Record<AudioSource, Pending> = { mic: emptyPending(), speaker: emptyPending() };
  #preroll: Record<AudioSource, QueueFrame[]> = { mic: [], speaker: [] };
  #epoch: Epoch | undefined;
  #epochCount = 0;
  #consecutiveSilent = 0;
  #speechSinceTurnEnd = false;
  #lastFlags: boolean[] = [];
  #burst: { source: AudioSource; frames: QueueFrame[] } | undefined;
  #burstTimer: unknown;
  #lastTick: number | undefined;
  #settleUntil = 0;
  #deliveredAt: number | undefined;
  #drain: Drain | undefined;
  #flushCapable = false;
  #flushBound = 4000;
  #flushing = false;
  #flushSeq = 0;
  #flushTimer: unknown;
  #lateEnd: { previous: AudioSource; startSeen: boolean; grantAt: number } | undefined;
  #retry: { source: AudioSource; frames: QueueFrame[]; used: boolean } | undefined;
  #retryTimer: unknown;
  #softGrantAt: Record<AudioSource, number> = { mic: -Infinity, speaker: -Infinity };
  #watchdog: unknown;
  #waiters: (() => void)[] = [];
  #milestoneSent = false;
  #lastBacklogWarn = -Infinity;
  readonly counters = { switches: 0, bursts: 0, retries: 0, watchdogs: 0, backlogDrops: 0 };
  #progress = emptyProgress();
  #progressTimer: unknown;

  constructor(options: TurnSchedulerOptions) {
    this.#host = options.host;
    this.#clock = options.clock ?? systemClock;
    this.#limit = Math.max(64, options.maxBufferedFrames ?? 3750);
    this.#turns = new TurnCapture(options.epoch);
  }

  // ---- frames ----

  enqueueFrame(pcm: ArrayBuffer, source: AudioSource, isSpeech: boolean, timestamp: number): void {
    if (pcm.byteLength === 0) return;
    this.#host.onFrameCaptured(timestamp);
    this.#countCaptured(source, isSpeech);
    if (isSpeech) this.#host.onSpeechFrame(source, timestamp);
    if (this.#held() >= this.#limit) this.#degradeBacklog();
    const frame: QueueFrame = { pcm, ts: timestamp, speech: isSpeech };
    if (this.#epoch?.source === source && this.#drain === undefined) {
      if (this.#burst?.source === source) this.#burst.frames.push(frame);
      else this.#sendLive(frame);
    } else this.#retain(source, frame);
    this.#tryGrant();
  }

  #retain(source: AudioSource, frame: QueueFrame): void {
    const p = this.#pending[source];
    p.sinceSpeech = frame.speech ? 0 : p.sinceSpeech + 1;
    if (p.speech === 0 && !frame.speech && p.frames.length === 0) {
      const preroll = this.#preroll[source];
      preroll.push(frame);
      if (preroll.length > prerollLimit) preroll.shift();
    } else if (p.frames.length === 0 || frame.speech || p.sinceSpeech < trailingKept) {
      if (p.frames.length === 0) {
        p.frames = [...this.#preroll[source].slice(-prerollInFront), frame];
        this.#preroll[source] = [];
        p.start = frame.ts;
      } else p.frames.push(frame);
      if (frame.speech) p.speech++;
    } else {
      const [removed] = p.frames.splice(p.frames.length - prerollLimit, 1);
      if (removed?.speech === true) p.speech--;
      p.frames.push(frame);
    }
    p.flags.push(frame.speech);
    if (p.flags.length > 32) p.flags.shift();
    if (p.flags.filter(Boolean).length >= 16) p.eligible = true;
  }

  #ownerSpeaking(): boolean {
    return this.#epoch !== undefined && this.#drain === undefined && this.#consecutiveSilent < ownerSilentFrames;
  }

  kindOf(source: AudioSource): CandidateKind | undefined {
    if (this.#epoch?.source === source) return undefined;
    const p = this.#pending[source];
    if (p.frames.length === 0) return undefined;
    const speaking = this.#ownerSpeaking();
    if (p.speech >= 1 && p.speech < 4 && p.sinceSpeech >= 12 && this.#epoch === undefined) return "short";
    if (speaking && p.eligible) return "interrupt";
    const last12 = p.flags.slice(-12).filter(Boolean).length;
    if (speaking && !p.eligible && last12 >= 8 && this.#clock.now() - this.#softGrantAt[source] >= softCooldownMs) {
      return "soft";
    }
    if (p.speech >= 4 && !speaking) return "default";
    return undefined;
  }

  waitingCandidate(): { source: AudioSource; kind: CandidateKind } | undefined {
    let best: { source: AudioSource; kind: CandidateKind; start: number } | undefined;
    for (const source of sources) {
      const kind = this.kindOf(source);
      if (kind === undefined) continue;
      const start = this.#pending[source].start ?? Infinity;
      if (best === undefined || start < best.start) best = { source, kind, start };
    }
    return best === undefined ? undefined : { source: best.source, kind: best.kind };
  }

  #tryGrant(): void {
    if (this.#epoch !== undefined || this.#drain !== undefined) return;
    if (!this.#host.isReady() || !this.#host.isSocketOpen()) return;
    const candidate = this.waitingCandidate();
    if (candidate !== undefined) this.#grant(candidate.source, candidate.kind);
  }

  #grant(source: AudioSource, kind: CandidateKind): void {
    const now = this.#clock.now();
    this.#epoch = {
      id: ++this.#epochCount,
      source,
      startedAt: now,
      turnOpen: false,
      speechSent: false,
      turnStarted: false,
      seenTextSinceBurst: false,
      liveSpeechSinceBurst: false,
    };
    this.#consecutiveSilent = 0;
    if (kind === "soft") this.#softGrantAt[source] = now;
    const frames = [...this.#preroll[source], ...this.#pending[source].frames];
    this.#preroll[source] = [];
    this.#pending[source] = emptyPending();
    this.#host.debug(`[STT WS] grant epoch=${this.#epoch.id} source=${source} kind=${kind} frames=${frames.length}`);
    this.#startBurst(source, frames, true);
  }

  // ---- sending ----

  #startBurst(source: AudioSource, frames: QueueFrame[], armRetry: boolean): void {
    this.#cancelBurst();
    if (!this.#milestoneSent) {
      this.#milestoneSent = true;
      this.#host.milestone("first_stt_job_dispatched");
    }
    if (armRetry)
      this.#retry = frames.length < retryBurstLimit ? { source, frames: [...frames], used: false } : undefined;
    const now = this.#clock.now();
    this.#settleUntil = frames.length > 12 ? now + Math.min(frames.length * frameMs, 1500) + 300 : now;
    this.#burst = { source, frames };
    this.counters.bursts++;
    this.#progress[source].bursts++;
    if (this.#epoch !== undefined) {
      this.#epoch.seenTextSinceBurst = false;
      this.#epoch.liveSpeechSinceBurst = false;
    }
    this.#lastTick = undefined;
    this.#tick();
    if (this.#burst !== undefined) this.#burstTimer = this.#clock.setInterval(() => this.#tick(), frameMs);
  }

  #tick(): void {
    const burst = this.#burst;
    if (burst === undefined || !this.#host.isSocketOpen()) return;
    const now = this.#clock.now();
    const factor =
      this.#lastTick === undefined
        ? 1
        : Math.min(maxCatchUp, Math.max(1, Math.round((now - this.#lastTick) / frameMs)));
    this.#lastTick = now;
    const taken = burst.frames.splice(0, framesPerTick * factor);
    for (let i = 0; i < taken.length; i++) {
      const frame = taken[i] as QueueFrame;
      try {
        this.#host.sendToSocket(frame.pcm);
      } catch (error) {
        this.#restore(burst.source, [...taken.slice(i), ...burst.frames]);
        this.#stopBurstTimer();
        this.#burst = undefined;
        this.#dropOwner();
        this.#host.onDispatchError(error instanceof Error ? error : new Error("Paced burst send failed"));
        return;
      }
      this.#sent(burst.source, frame);
    }
    if (burst.frames.length === 0) {
      this.#stopBurstTimer();
      this.#burst = undefined;
      this.#deliveredAt = now;
      this.#host.onJobDispatched();
      this.#wake();
    }
  }

  #sent(source: AudioSource, frame: QueueFrame): void {
    this.#turns.onFrameSent(source, frame.ts, frame.speech, frameMs);
    if (frame.speech && this.#epoch !== undefined) {
      this.#epoch.speechSent = true;
      this.#speechSinceTurnEnd = true;
      this.#armWatchdog();
    }
  }

  #sendLive(frame: QueueFrame): void {
    const epoch = this.#epoch as Epoch;
    try {
      this.#host.sendToSocket(frame.pcm);
    } catch (error) {
      this.#restore(epoch.source, [frame]);
      this.#dropOwner();
      this.#host.onDispatchError(error);
      return;
    }
    this.#sent(epoch.source, frame);
    if (frame.speech) {
      this.#consecutiveSilent = 0;
      epoch.liveSpeechSinceBurst = true;
    } else this.#consecutiveSilent++;
    this.#lastFlags.push(frame.speech);
    if (this.#lastFlags.length > 10) this.#lastFlags.shift();
    if (this.#clock.now() < this.#settleUntil) return;
    const candidate = this.waitingCandidate();
    if (candidate === undefined) return;
    if (this.#consecutiveSilent >= switchSilentFrames && !epoch.turnOpen) this.#switch("vad_silence");
    else if (candidate.kind !== "soft" && this.#clock.now() - epoch.startedAt >= maxHoldMs) this.#switch("max_hold");
  }

  // ---- switching ----

  #switch(reason: string): void {
    const epoch = this.#epoch;
    const candidate = this.waitingCandidate();
    if (epoch === undefined || candidate === undefined || this.#drain !== undefined) return;
    this.counters.switches++;
    this.#cancelBurst();
    this.#cancelRetry();
    const ended = !this.#speechSinceTurnEnd && !epoch.turnOpen;
    this.#drain = {
      reason,
      target: candidate.source,
      targetKind: candidate.kind,
      needsAck: epoch.speechSent && this.#consecutiveSilent < noAckAfterSilent && !ended,
      endSeen: reason === "turn_end",
      quiet: undefined,
      cap: undefined,
      pad: undefined,
      lastPad: this.#clock.now(),
    };
    this.#host.debug(`[STT WS] switch reason=${reason} from=${epoch.source} to=${candidate.source}`);
    if (this.#flushCapable && this.#host.isSocketOpen() && epoch.speechSent && !ended) {
      const seq = ++this.#flushSeq;
      try {
        this.#host.sendControl(JSON.stringify({ type: "flush_handoff", seq }));
      } catch {
        this.#failSwitch("Handoff switch failed");
        return;
      }
      this.#flushing = true;
      this.#flushTimer = this.#clock.setTimeout(
        () => this.completeFlush(seq, false, "app_timeout"),
        this.#flushBound + 1000,
      );
    } else this.#startPad();
  }

  #failSwitch(message: string): void {
    this.#clearDrain();
    this.#dropOwner();
    this.#host.onDispatchError(new Error(message));
    this.#wake();
  }

  #startPad(): void {
    const drain = this.#drain;
    if (drain === undefined) return;
    drain.lastPad = this.#clock.now();
    drain.pad = this.#clock.setInterval(() => {
      const now = this.#clock.now();
      const count = Math.max(1, Math.floor((now - drain.lastPad) / frameMs));
      drain.lastPad = now;
      for (let i = 0; i < count; i++) {
        try {
          this.#host.sendToSocket(silenceFrame());
        } catch {
          return;
        }
      }
    }, frameMs);
    this.#restartQuiet();
    drain.cap = this.#clock.setTimeout(() => this.#completeDrain("drain_timeout", false), drainCapMs);
  }

  #restartQuiet(): void {
    const drain = this.#drain;
    if (drain === undefined || this.#flushing) return;
    if (drain.quiet !== undefined) this.#clock.clearTimeout(drain.quiet);
    drain.quiet = this.#clock.setTimeout(() => {
      drain.quiet = undefined;
      if (this.#epoch?.turnOpen === true) return;
      if (!drain.needsAck || drain.endSeen) this.#completeDrain("drain_quiescent", false);
    }, drainQuietMs);
  }

  completeFlush(seq: number, ok: boolean, reason: string): void {
    if (this.#drain === undefined || !this.#flushing || seq !== this.#flushSeq) return;
    this.#flushing = false;
    this.#clock.clearTimeout(this.#flushTimer);
    this.#host.debug(`[STT WS] flushed seq=${seq} ok=${ok} reason=${reason}`);
    if (!ok && this.#epoch !== undefined && this.#host.isSocketOpen()) this.#startPad();
    else this.#completeDrain(ok ? "drain_quiescent" : "drain_timeout", true);
  }

  #completeDrain(reason: string, byFlush: boolean): void {
    const drain = this.#drain;
    if (drain === undefined) return;
    this.#clearDrain();
    this.#host.debug(`[STT WS] drain done reason=${reason}`);
    const previous = this.#epoch?.source;
    if (!this.#host.isSocketOpen()) {
      this.#dropOwner();
      this.#wake();
      return;
    }
    let target: { source: AudioSource; kind: CandidateKind } | undefined =
      this.#pending[drain.target].frames.length > 0 ? { source: drain.target, kind: drain.targetKind } : undefined;
    if (target === undefined) {
      this.#epoch = undefined;
      const next = this.waitingCandidate();
      target = next === undefined ? undefined : { source: next.source, kind: "default" };
    }
    if (target === undefined) {
      this.#dropOwner();
      this.#wake();
      return;
    }
    this.#epoch = undefined;
    this.#lateEnd =
      byFlush || previous === undefined ? undefined : { previous, startSeen: false, grantAt: this.#clock.now() };
    this.#grant(target.source, target.kind);
    this.#wake();
  }

  #clearDrain(): void {
    const drain = this.#drain;
    if (drain === undefined) return;
    for (const t of [drain.quiet, drain.cap]) if (t !== undefined) this.#clock.clearTimeout(t);
    if (drain.pad !== undefined) this.#clock.clearInterval(drain.pad);
    if (this.#flushTimer !== undefined) this.#clock.clearTimeout(this.#flushTimer);
    this.#flushing = false;
    this.#drain = undefined;
  }

  // ---- server turns ----

  notifyTurnStart(): void {
    if (this.#drain !== undefined) this.#restartQuiet();
    if (this.#epoch !== undefined) {
      this.#epoch.turnOpen = true;
      this.#epoch.turnStarted = true;
      if (this.#lateEnd !== undefined) this.#lateEnd.startSeen = true;
      this.#armWatchdog();
    }
  }

  notifyTurnEnd(empty: boolean, source: AudioSource | undefined): void {
    const epoch = this.#epoch;
    if (this.#drain !== undefined) {
      if (epoch !== undefined) epoch.turnOpen = false;
      this.#drain.endSeen = true;
      this.#restartQuiet();
      return;
    }
    if (epoch === undefined) {
      this.clearWatchdog();
      return;
    }
    epoch.turnOpen = false;
    this.#speechSinceTurnEnd = false;
    this.clearWatchdog();
    if (source === epoch.source) {
      if (!empty) epoch.seenTextSinceBurst = true;
      else if (epoch.turnStarted) this.#maybeRetry(epoch);
    }
    const candidate = this.waitingCandidate();
    const silent = this.#consecutiveSilent >= ownerSilentFrames;
    if (candidate !== undefined && this.#clock.now() >= this.#settleUntil) {
      const mostlySilent = this.#lastFlags.filter((f) => !f).length >= 8;
      if (silent || (candidate.kind === "soft" && mostlySilent)) {
        this.#switch("turn_end");
        return;
      }
    }
    if (candidate !== undefined) this.#armWatchdog();
    else if (silent) {
      this.#dropOwner();
      this.#tryGrant();
    } else this.#armWatchdog();
  }

  #maybeRetry(epoch: Epoch): void {
    const retry = this.#retry;
    if (retry === undefined || retry.used || epoch.seenTextSinceBurst) return;
    if (this.#burst !== undefined) return;
    if (this.#deliveredAt !== undefined && this.#clock.now() - this.#deliveredAt < emptyEndIgnoreMs) return;
    retry.used = true;
    const epochId = epoch.id;
    this.#retryTimer = this.#clock.setTimeout(() => {
      this.#retryTimer = undefined;
      const now = this.#epoch;
      if (now?.id === epochId && (now.seenTextSinceBurst || now.liveSpeechSinceBurst)) return;
      if (now?.id === epochId) {
        this.counters.retries++;
        this.#startBurst(retry.source, [...retry.frames], false);
      } else if (now?.source === retry.source) {
        return;
      } else this.#restore(retry.source, retry.frames);
    }, emptyEndGraceMs);
  }

  #cancelRetry(): void {
    if (this.#retryTimer !== undefined) this.#clock.clearTimeout(this.#retryTimer);
    this.#retryTimer = undefined;
  }

  // ---- the watchdog ----

  #armWatchdog(): void {
    this.clearWatchdog();
    this.#watchdog = this.#clock.setTimeout(() => this.#onWatchdog(), watchdogMs);
  }

  rearmWatchdog(): void {
    if (this.#drain !== undefined) this.#restartQuiet();
    if (this.#epoch !== undefined) this.#armWatchdog();
  }

  clearWatchdog(): void {
    if (this.#watchdog !== undefined) this.#clock.clearTimeout(this.#watchdog);
    this.#watchdog = undefined;
  }

  #onWatchdog(): void {
    this.#watchdog = undefined;
    this.counters.watchdogs++;
    this.#host.health({
      component: "stt_queue",
      event: "delay_watchdog",
      source: this.#epoch?.source ?? "none",
      frames: this.#held(),
    });
    if (this.#host.isSocketOpen()) {
      if (this.waitingCandidate() !== undefined) this.#switch("watchdog");
      else {
        this.#dropOwner();
        this.#tryGrant();
      }
      return;
    }
    this.#clearDrain();
    this.#dropOwner();
    this.#host.onDispatchError(
      new Error(`STT turns stream stalled: no turn update/end within ${watchdogMs}ms (watchdog)`),
    );
  }

  // ---- the rest of the queue surface ----

  kick(): void {
    this.#tryGrant();
  }

  recoverAfterDisconnect(): void {
    this.#flushCapable = false;
    this.#clearDrain();
    this.clearWatchdog();
    this.#cancelRetry();
    this.#cancelBurst();
    this.#epoch = undefined;
    this.#lateEnd = undefined;
    this.#wake();
    this.#tryGrant();
  }

  setFlushCapable(capable: boolean, boundMs: number | undefined): void {
    this.#flushCapable = capable;
    this.#flushBound = boundMs ?? 4000;
  }

  isFlushing(): boolean {
    return this.#flushing;
  }

  getTurnEndTargetSource(): AudioSource | undefined {
    const late = this.#lateEnd;
    if (late !== undefined && !late.startSeen) {
      if (this.#epoch?.speechSent === true && this.#clock.now() - late.grantAt >= lateEndWindowMs)
        this.#lateEnd = undefined;
      else return late.previous;
    }
    return this.#epoch?.source;
  }

  getActiveTurnSource(): AudioSource | undefined {
    return this.getTurnEndTargetSource();
  }

  getActiveOwnerSource(): AudioSource | undefined {
    return this.getTurnEndTargetSource();
  }

  peekTurnCapture(source: AudioSource): Capture | undefined {
    return this.#turns.peek(source);
  }

  takeTurnCapture(source: AudioSource): Capture | undefined {
    return this.#turns.take(source);
  }

  drainGrantNext(): Promise<number> {
    this.clearWatchdog();
    const waitBurst = () =>
      this.#burst === undefined && this.#drain === undefined
        ? Promise.resolve(this.#held())
        : new Promise<number>((resolve) => this.#waiters.push(() => resolve(this.#held())));
    let candidate = this.waitingCandidate();
    if (candidate === undefined && this.#epoch !== undefined && this.#consecutiveSilent >= ownerSilentFrames) {
      this.#dropOwner();
      this.#tryGrant();
      return waitBurst();
    }
    candidate = this.waitingCandidate();
    if (candidate === undefined || this.#ownerSpeaking()) return waitBurst();
    if (this.#epoch !== undefined) this.#switch("drain");
    else this.#tryGrant();
    return waitBurst().then(() => (this.#burst === undefined ? this.#held() : waitBurst()));
  }

  getStatus(): QueueStatus {
    const waiting = sources.filter((s) => this.#pending[s].frames.length > 0).length;
    const starts = sources.map((s) => this.#pending[s].start).filter((x): x is number => x !== undefined);
    return {
      queuedJobs: waiting + (this.#epoch !== undefined ? 1 : 0),
      activeSource: this.#epoch?.source,
      queuedBacklogMs:
        sources.reduce((n, s) => n + this.#pending[s].frames.length + this.#preroll[s].length, 0) * frameMs,
      oldestQueuedAgeMs: starts.length === 0 ? 0 : Math.max(0, this.#clock.now() - Math.min(...starts)),
      bufferedFrames: this.#held(),
    };
  }

  reset(): void {
    this.#clearDrain();
    this.clearWatchdog();
    this.#cancelRetry();
    this.#cancelBurst();
    this.#burst = undefined;
    this.#pending = { mic: emptyPending(), speaker: emptyPending() };
    this.#preroll = { mic: [], speaker: [] };
    this.#epoch = undefined;
    this.#lateEnd = undefined;
    this.#retry = undefined;
    this.#consecutiveSilent = 0;
    this.#speechSinceTurnEnd = false;
    this.#lastFlags = [];
    this.#flushCapable = false;
    this.#turns.reset();
    if (this.#progressTimer !== undefined) this.#clock.clearInterval(this.#progressTimer);
    this.#progressTimer = undefined;
    this.#progress = emptyProgress();
    this.#wake();
  }

  // ---- progress snapshots ----

  #countCaptured(source: AudioSource, isSpeech: boolean): void {
    const p = this.#progress[source];
    p.captured++;
    if (isSpeech) p.speech++;
    p.lastCaptureAt = this.#clock.now();
    if (this.#progressTimer === undefined)
      this.#progressTimer = this.#clock.setInterval(() => this.#snapshotProgress(), progressEveryMs);
  }

  #snapshotProgress(): void {
    const now = this.#clock.now();
    for (const source of sources) {
      const p = this.#progress[source];
      this.#host.health({
        component: "stt_queue",
        event: "progress_snapshot",
        source,
        count: p.captured,
        frames: this.#pending[source].frames.length + this.#preroll[source].length,
        ageMs: p.lastCaptureAt === undefined ? 0 : now - p.lastCaptureAt,
        speechFrames: p.speech,
        dispatchedJobs: p.bursts,
      });
    }
  }

  // ---- helpers ----

  #dropOwner(): void {
    this.#epoch = undefined;
    this.#lateEnd = undefined;
    this.clearWatchdog();
  }

  #cancelBurst(): void {
    const burst = this.#burst;
    this.#stopBurstTimer();
    this.#burst = undefined;
    if (burst !== undefined && burst.frames.length > 0) this.#restore(burst.source, burst.frames);
  }

  #stopBurstTimer(): void {
    if (this.#burstTimer !== undefined) this.#clock.clearInterval(this.#burstTimer);
    this.#burstTimer = undefined;
  }

  #restore(source: AudioSource, frames: QueueFrame[]): void {
    if (frames.length === 0) return;
    const p = this.#pending[source];
    p.frames = [...frames, ...p.frames];
    p.speech += frames.filter((f) => f.speech).length;
    p.start = frames[0]?.ts ?? p.start;
    p.flags = p.frames.slice(-32).map((f) => f.speech);
    if (p.flags.filter(Boolean).length >= 16) p.eligible = true;
  }

  #held(): number {
    return (
      sources.reduce((n, s) => n + this.#pending[s].frames.length + this.#preroll[s].length, 0) +
      (this.#burst?.frames.length ?? 0)
    );
  }

  #degradeBacklog(): void {
    const before = this.#held();
    const half = Math.floor(this.#limit / 2);
    let excess = before - half;
    let dropped = 0;
    for (const source of sources) {
      const p = this.#pending[source];
      const drop = Math.max(0, Math.min(excess, p.frames.length - trailingKept));
      if (drop === 0) continue;
      const gone = p.frames.splice(0, drop);
      p.speech -= gone.filter((f) => f.speech).length;
      p.start = p.frames[0]?.ts;
      excess -= drop;
      dropped += drop;
    }
    if (dropped === 0) return;
    this.counters.backlogDrops++;
    const after = this.#held();
    this.#host.debug(
      `[IngestBacklog] action=drop_oldest count=${this.counters.backlogDrops} dropped=${dropped} depthBefore=${before} depthAfter=${after}`,
    );
    const now = this.#clock.now();
    if (now - this.#lastBacklogWarn >= backlogWarnEveryMs) {
      this.#lastBacklogWarn = now;
      this.#host.onIngestBacklog({
        droppedFrames: dropped,
        droppedMs: dropped * frameMs,
        depthBefore: before,
        depthAfter: after,
      });
    }
  }

  #wake(): void {
    const waiters = this.#waiters;
    this.#waiters = [];
    for (const wake of waiters) wake();
  }
}
