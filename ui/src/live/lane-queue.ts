// One lane's send queue in dual-lane mode: holds back audio that is not speech, opens a gate
// once enough speech has gathered (lenient, soft or strict depending on the other lane and
// the microphone path), sends the held-back start as a paced burst and then live audio,
// closes after silence, keeps the server's timeline continuous with real-time silence while
// closed, drops short blips that are likely the other side leaking in, and after a lost
// connection sends again the tail the server may not have taken.
import type { LaneCoordinator } from "./lane-coordinator";
import type { AudioSource } from "./pcm-batch";
import {
  type Gate,
  type QueueClock,
  type QueueFrame,
  type QueueHost,
  type QueueStatus,
  type SendQueue,
  silenceFrame,
  SpeechWindow,
  systemClock,
} from "./send-queue";
import { TurnCapture, type Capture } from "./turn-capture";

export type Tier = "lenient" | "soft" | "strict";
const tierNumber: Record<Tier, number> = { lenient: 1, soft: 2, strict: 3 };

const frameMs = 32;
const prerollLimit = 8;
const prerollInFront = 4;
const trailingKept = 20;
const framesPerTick = 4;
const maxCatchUp = 62;
const closingSilence = 12;
const shortOpenSpeech = 12;
const strictPeriodMs = 3000;
const blipSilenceFrames = 32;
const micClockStopMs = 10_000;
const unsolicitedAfterMs = 8000;
const replayMarginMs = 1200;
const recentLimit = 532;
const backlogWarnEveryMs = 30_000;

export interface LaneCounters {
  opens: number;
  opensByTier: Record<Tier, number>;
  shortOpens: number;
  closes: number;
  zeroFrames: number;
  liveFrames: number;
  burstFrames: number;
  emptyFinals: number;
  textFinals: number;
  unsolicitedTurns: number;
  staleBlipDrops: number;
  ignoredFrames: number;
  backlogDrops: number;
  speechFramesSent: number;
}

export interface LaneQueueOptions {
  lane: AudioSource;
  coordinator: LaneCoordinator;
  host: QueueHost;
  epoch: () => number;
  clock?: QueueClock;
  maxBufferedFrames?: number;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

// A fixed ring of sent frames and their send times, oldest first; pushing past the
// capacity forgets the oldest. Allocation-free per frame.
class SentRing {
  readonly #frames: (QueueFrame | undefined)[];
  readonly #sentAt: Float64Array;
  #next = 0;
  #size = 0;

  constructor(capacity: number) {
    this.#frames = new Array<QueueFrame | undefined>(capacity).fill(undefined);
    this.#sentAt = new Float64Array(capacity);
  }

  push(frame: QueueFrame, sentAt: number): void {
    this.#frames[this.#next] = frame;
    this.#sentAt[this.#next] = sentAt;
    this.#next = (this.#next + 1) % this.#frames.length;
    this.#size = Math.min(this.#size + 1, this.#frames.length);
  }

  // The frames sent at or after `cut`, oldest first; empties the ring.
  takeSince(cut: number): QueueFrame[] {
    const out: QueueFrame[] = [];
    const capacity = this.#frames.length;
    for (let i = 0; i < this.#size; i++) {
      const at = (this.#next - this.#size + i + capacity) % capacity;
      const frame = this.#frames[at];
      if (frame !== undefined && (this.#sentAt[at] ?? 0) >= cut) out.push(frame);
    }
    this.clear();
    return out;
  }

  clear(): void {
    this.#frames.fill(undefined);
    this.#size = 0;
  }
}

export class LaneSendQueue implements SendQueue {
  readonly lane: AudioSource;
  readonly #coordinator: LaneCoordinator;
  readonly #host: QueueHost;
  readonly #clock: QueueClock;
  readonly #limit: number;
  readonly #turns: TurnCapture;

  #gate: Gate = "closed";
  #pending: QueueFrame[] = [];
  #pendingStart: number | undefined;
  #pendingSpeech = 0;
  #framesSinceSpeech = 0;
  #preroll: QueueFrame[] = [];
  readonly #window = new SpeechWindow();
  #burst: QueueFrame[] | undefined;
  #burstTimer: unknown;
  #lastTick: number | undefined;
  #waiters: (() => void)[] = [];
  #consecutiveSilence = 0;
  #speechSinceOpen = 0;
  #openProducedText = false;
  #openedAt = 0;
  #strictUntil = -Infinity;
  #lastSpeechSentAt = -Infinity;
  #clockTimer: unknown;
  #clockStart = 0;
  #sentMs = 0;
  #lastArrival: number | undefined;
  #serverTurnOpen = false;
  #turnSendLog: [number, number][] = [];
  #takenSendLog: [number, number][] = [];
  #stopping = false;
  // The frames sent last, for a replay after a lost connection: a ring of recentLimit.
  #recent = new SentRing(recentLimit);
  #lastServerEvent = 0;
  #replayed = 0;
  #resumeOnKick = false;
  #firstPacketSeen = false;
  #firstBurstSeen = false;
  #lastBacklogWarn = -Infinity;

  readonly counters: LaneCounters = {
    opens: 0,
    opensByTier: { lenient: 0, soft: 0, strict: 0 },
    shortOpens: 0,
    closes: 0,
    zeroFrames: 0,
    liveFrames: 0,
    burstFrames: 0,
    emptyFinals: 0,
    textFinals: 0,
    unsolicitedTurns: 0,
    staleBlipDrops: 0,
    ignoredFrames: 0,
    backlogDrops: 0,
    speechFramesSent: 0,
  };

  constructor(options: LaneQueueOptions) {
    this.lane = options.lane;
    this.#coordinator = options.coordinator;
    this.#host = options.host;
    this.#clock = options.clock ?? systemClock;
    this.#limit = Math.max(64, options.maxBufferedFrames ?? 3750);
    this.#turns = new TurnCapture(options.epoch);
  }

  // ---- taking frames ----

  enqueueFrame(pcm: ArrayBuffer, source: AudioSource, isSpeech: boolean, timestamp: number): void {
    if (pcm.byteLength === 0) return;
    if (source !== this.lane) {
      this.counters.ignoredFrames++;
      return;
    }
    const now = this.#clock.now();
    this.#lastArrival = now;
    if (isSpeech) this.#coordinator.noteSpeech(this.lane, timestamp);
    if (!this.#firstPacketSeen) {
      this.#firstPacketSeen = true;
      this.#health("stt_queue", "first_packet", { frames: 1, ageMs: now - timestamp });
    }
    if (this.#buffered() >= this.#limit) this.#degradeBacklog();
    this.#host.onFrameCaptured(timestamp);
    if (isSpeech) this.#host.onSpeechFrame(this.lane, timestamp);
    const frame: QueueFrame = { pcm, ts: timestamp, speech: isSpeech };
    if (this.#gate === "open") {
      if (this.#burst !== undefined) this.#burst.push(frame);
      else this.#sendLive(frame);
    } else if (this.#gate === "opening") {
      (this.#burst ?? (this.#burst = [])).push(frame);
    } else {
      this.#retain(frame);
      this.#dropStaleBlip(timestamp);
      this.#tryOpen("speech", timestamp);
    }
  }

  #retain(frame: QueueFrame): void {
    this.#framesSinceSpeech = frame.speech ? 0 : this.#framesSinceSpeech + 1;
    if (this.#pendingSpeech === 0 && !frame.speech) {
      if (this.#pending.length === 0 || this.#pending.length >= trailingKept) {
        this.#preroll.push(frame);
        if (this.#preroll.length > prerollLimit) this.#preroll.shift();
        this.#window.push(false);
        return;
      }
    }
    const keep =
      this.#pending.length === 0 ||
      frame.speech ||
      (this.#pendingSpeech === 0 && this.#pending.length < trailingKept) ||
      (this.#pendingSpeech > 0 && this.#framesSinceSpeech < trailingKept);
    if (keep) {
      if (this.#pending.length === 0) {
        this.#pending = [...this.#preroll.slice(-prerollInFront), frame];
        this.#preroll = [];
        this.#pendingStart = frame.ts;
      } else this.#pending.push(frame);
      if (frame.speech) this.#pendingSpeech++;
    } else {
      // Long silence after held speech: keep the length and the newest 8 frames.
      const [removed] = this.#pending.splice(this.#pending.length - prerollLimit, 1);
      if (removed?.speech === true) this.#pendingSpeech--;
      this.#pending.push(frame);
    }
    this.#window.push(frame.speech);
  }

  #passes(tier: Tier): boolean {
    if (tier === "lenient") return this.#window.last(12) >= 4;
    if (tier === "soft") return this.#window.last(12) >= 8;
    return this.#window.latched || this.#window.last(32) >= 16;
  }

  tier(time: number): Tier {
    if (this.#clock.now() < this.#strictUntil) return "strict";
    const otherActive = this.#coordinator.otherActive(this.lane, time);
    if (this.lane === "speaker") return otherActive ? "soft" : "lenient";
    const degraded = this.#coordinator.micDegraded();
    if (degraded && otherActive) return "strict";
    return degraded || otherActive ? "soft" : "lenient";
  }

  #dropStaleBlip(time: number): void {
    if (this.#pendingSpeech === 0 || this.#framesSinceSpeech < blipSilenceFrames) return;
    if (!this.#coordinator.otherActive(this.lane, time)) return;
    if (this.#passes(this.tier(time))) return;
    this.#preroll = this.#pending.slice(-prerollLimit);
    this.#pending = [];
    this.#pendingSpeech = 0;
    this.#pendingStart = undefined;
    this.#window.reset();
    this.counters.staleBlipDrops++;
    this.#host.debug(`[STT WS] lane=${this.lane} stale blip dropped count=${this.counters.staleBlipDrops}`);
  }

  #tryOpen(reason: string, time: number): void {
    if (this.#gate !== "closed" || this.#pendingSpeech === 0 || this.#stopping) return;
    const tier = this.tier(time);
    if (!this.#passes(tier)) return;
    if (!this.#host.isReady() || !this.#host.isSocketOpen()) {
      this.#resumeOnKick = true;
      return;
    }
    this.#open(tier, reason);
  }

  // ---- the gate ----

  #open(tier: Tier, reason: string): void {
    const burst = [...this.#preroll.slice(-prerollInFront), ...this.#pending];
    this.#pending = [];
    this.#pendingSpeech = 0;
    this.#pendingStart = undefined;
    this.#preroll = [];
    this.#window.reset();
    this.#speechSinceOpen = 0;
    this.#openProducedText = false;
    this.#consecutiveSilence = 0;
    this.#openedAt = this.#clock.now();
    this.counters.opens++;
    this.counters.opensByTier[tier]++;
    this.#setGate("opening");
    this.#host.debug(`[STT WS] lane=${this.lane} open tier=${tier} reason=${reason} frames=${burst.length}`);
    this.#health("stt_lane", "lane_open", {
      lane: this.lane,
      frames: burst.length,
      ageMs: burst.length > 0 ? this.#openedAt - (burst[0] as QueueFrame).ts : 0,
      count: tierNumber[tier],
    });
    this.#burst = burst;
    this.#startBurst();
  }

  #close(reason: string): void {
    if (this.#gate === "closed") return;
    const now = this.#clock.now();
    const short = this.#speechSinceOpen < shortOpenSpeech && !this.#openProducedText;
    if (short) {
      this.#strictUntil = now + strictPeriodMs;
      this.counters.shortOpens++;
    }
    this.counters.closes++;
    this.#host.debug(`[STT WS] lane=${this.lane} close reason=${reason} short=${short}`);
    this.#health("stt_lane", "lane_close", {
      lane: this.lane,
      frames: this.#speechSinceOpen,
      durationMs: now - this.#openedAt,
      count: short ? 1 : 0,
    });
    this.#setGate("closed");
    this.#consecutiveSilence = 0;
  }

  #setGate(gate: Gate): void {
    this.#gate = gate;
    this.#coordinator.setGateOpen(this.lane, gate !== "closed");
  }

  // ---- sending ----

  #startBurst(): void {
    this.#host.milestone("first_stt_job_dispatched");
    if (!this.#firstBurstSeen) {
      this.#firstBurstSeen = true;
      this.#health("stt_queue", "first_job_dispatched", { lane: this.lane });
    }
    this.#lastTick = undefined;
    this.#tick();
    if (this.#burst !== undefined && this.#burstTimer === undefined) {
      this.#burstTimer = this.#clock.setInterval(() => this.#tick(), frameMs);
    }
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
    const taken = burst.splice(0, framesPerTick * factor);
    for (let i = 0; i < taken.length; i++) {
      const frame = taken[i] as QueueFrame;
      try {
        this.#host.sendToSocket(frame.pcm);
      } catch (error) {
        burst.unshift(...taken.slice(i));
        this.#failBurst(error);
        return;
      }
      this.#afterSend(frame, now, burst.length);
      this.counters.burstFrames++;
    }
    if (burst.length === 0) this.#endBurst();
  }

  #afterSend(frame: QueueFrame, now: number, framesLeft: number): void {
    this.#sentMs += frameMs;
    this.#remember(frame, now);
    this.#turns.onFrameSent(this.lane, frame.ts, frame.speech, frameMs);
    this.#host.afterChunkSent(this.lane, framesLeft * 1024);
    if (frame.speech) {
      this.counters.speechFramesSent++;
      this.#turnSendLog.push([now, frame.ts]);
      this.#speechSinceOpen++;
      this.#lastSpeechSentAt = now;
    }
  }

  #endBurst(): void {
    this.#stopBurstTimer();
    this.#burst = undefined;
    this.#host.onJobDispatched();
    if (this.#gate === "opening") this.#setGate("open");
    this.#wake();
  }

  #failBurst(error: unknown): void {
    const burst = this.#burst ?? [];
    this.#stopBurstTimer();
    this.#burst = undefined;
    this.#restore(burst);
    this.#wake();
    if (this.#pendingSpeech > 0) this.#resumeOnKick = true;
    this.#close("send_failed");
    this.#host.onDispatchError(
      error instanceof Error ? error : new Error(`Lane burst send failed: ${errorText(error)}`),
    );
  }

  #sendLive(frame: QueueFrame): void {
    const now = this.#clock.now();
    try {
      this.#host.sendToSocket(frame.pcm);
    } catch (error) {
      this.#restore([frame]);
      this.#resumeOnKick = true;
      this.#close("send_failed");
      this.#host.onDispatchError(new Error(`Lane live send failed: ${errorText(error)}`));
      return;
    }
    this.counters.liveFrames++;
    this.#afterSend(frame, now, 0);
    if (frame.speech) {
      this.#consecutiveSilence = 0;
    } else if (++this.#consecutiveSilence >= closingSilence) {
      this.#close("vad_silence");
    }
  }

  #remember(frame: QueueFrame, sentAt: number): void {
    this.#recent.push(frame, sentAt);
  }

  #stopBurstTimer(): void {
    if (this.#burstTimer !== undefined) this.#clock.clearInterval(this.#burstTimer);
    this.#burstTimer = undefined;
  }

  #wake(): void {
    const waiters = this.#waiters;
    this.#waiters = [];
    for (const wake of waiters) wake();
  }

  // ---- the silence clock ----

  kick(): void {
    this.#stopClock();
    this.#clockStart = this.#clock.now();
    this.#sentMs = 0;
    this.#clockTimer = this.#clock.setInterval(() => this.#clockTick(), frameMs);
    if (this.#gate === "closed") {
      if (this.#resumeOnKick && this.#pendingSpeech > 0 && !this.#stopping) this.#open("lenient", "resume");
      else this.#tryOpen("kick", this.#pending[this.#pending.length - 1]?.ts ?? this.#clock.now());
    }
    this.#resumeOnKick = false;
  }

  #clockTick(): void {
    if (!this.#host.isSocketOpen() || this.#burst !== undefined) return;
    const now = this.#clock.now();
    if (this.lane === "mic" && this.#lastArrival !== undefined && now - this.#lastArrival > micClockStopMs) {
      this.#sentMs = now - this.#clockStart;
      return;
    }
    let lag = now - this.#clockStart - this.#sentMs;
    if (lag < (this.#gate === "open" ? 3 * frameMs : frameMs)) return;
    const cap = maxCatchUp * frameMs;
    if (lag > cap) {
      this.#sentMs += lag - cap;
      lag = cap;
    }
    const count = Math.max(1, Math.floor(lag / frameMs));
    for (let i = 0; i < count; i++) {
      try {
        this.#host.sendToSocket(silenceFrame());
      } catch {
        return;
      }
      this.#sentMs += frameMs;
      this.counters.zeroFrames++;
      if (this.#gate === "open" && ++this.#consecutiveSilence >= closingSilence) this.#close("gap_silence");
    }
  }

  #stopClock(): void {
    if (this.#clockTimer !== undefined) this.#clock.clearInterval(this.#clockTimer);
    this.#clockTimer = undefined;
  }

  // ---- connection loss and server turns ----

  recoverAfterDisconnect(lastReceiveTime: number): void {
    this.#stopClock();
    if (this.#burst !== undefined) {
      const burst = this.#burst;
      this.#stopBurstTimer();
      this.#burst = undefined;
      this.#restore(burst);
      this.#wake();
    }
    const replayed = this.#replayTail(lastReceiveTime);
    if (this.#gate !== "closed") {
      this.#resumeOnKick = true;
      this.#close("disconnect");
    } else if (replayed > 0) this.#resumeOnKick = true;
    this.#consecutiveSilence = 0;
    this.#serverTurnOpen = false;
  }

  #replayTail(lastReceiveTime: number): number {
    const base = this.#serverTurnOpen ? this.#lastServerEvent : Math.max(this.#lastServerEvent, lastReceiveTime);
    const cut = base > 0 ? base - replayMarginMs : 0;
    const tail = this.#recent.takeSince(cut);
    if (!tail.some((f) => f.speech)) return 0;
    this.#restore(tail);
    this.#replayed += tail.length;
    this.#host.debug(`[STT WS] lane=${this.lane} replay frames=${tail.length}`);
    return tail.length;
  }

  notifyTurnStart(): void {
    const now = this.#clock.now();
    this.#serverTurnOpen = true;
    this.#lastServerEvent = now;
    if (this.#gate === "closed" && now - this.#lastSpeechSentAt > unsolicitedAfterMs) {
      this.counters.unsolicitedTurns++;
      this.#host.debug(`[STT WS] lane=${this.lane} unsolicited turn count=${this.counters.unsolicitedTurns}`);
      this.#health("stt_lane", "lane_unsolicited_turn", { lane: this.lane, count: this.counters.unsolicitedTurns });
    }
  }

  notifyTurnEnd(empty: boolean): void {
    this.#serverTurnOpen = false;
    this.#lastServerEvent = this.#clock.now();
    if (empty) this.counters.emptyFinals++;
    else {
      this.counters.textFinals++;
      this.#openProducedText = true;
    }
  }

  rearmWatchdog(): void {
    this.#lastServerEvent = this.#clock.now();
  }

  clearWatchdog(): void {}

  // ---- pending and backlog ----

  #restore(frames: QueueFrame[]): void {
    if (frames.length === 0) return;
    this.#pending = [...frames, ...this.#pending];
    this.#pendingSpeech += frames.filter((f) => f.speech).length;
    this.#pendingStart ??= (frames[0] as QueueFrame).ts;
    this.#window.rebuild(this.#pending);
  }

  #buffered(): number {
    return this.#pending.length + this.#preroll.length + (this.#burst?.length ?? 0);
  }

  #degradeBacklog(): void {
    const before = this.#buffered();
    const half = Math.floor(this.#limit / 2);
    if (before <= half) return;
    const drop = Math.min(this.#pending.length, before - half);
    if (drop === 0) return;
    const dropped = this.#pending.splice(0, drop);
    this.#pendingSpeech -= dropped.filter((f) => f.speech).length;
    this.#pendingStart = this.#pending[0]?.ts;
    this.#window.rebuild(this.#pending);
    this.counters.backlogDrops++;
    const after = this.#buffered();
    this.#host.debug(`[IngestBacklog] lane=${this.lane} dropped=${drop} depthBefore=${before} depthAfter=${after}`);
    const now = this.#clock.now();
    if (now - this.#lastBacklogWarn >= backlogWarnEveryMs) {
      this.#lastBacklogWarn = now;
      this.#host.onIngestBacklog({
        droppedFrames: drop,
        droppedMs: drop * frameMs,
        depthBefore: before,
        depthAfter: after,
      });
    }
  }

  // ---- what the client asks ----

  getGate(): Gate {
    return this.#gate;
  }

  hasOpenTurn(): boolean {
    return this.#serverTurnOpen;
  }

  getLastSpeechSentAt(): number {
    return this.#lastSpeechSentAt;
  }

  takeReplayedFrames(): number {
    const n = this.#replayed;
    this.#replayed = 0;
    return n;
  }

  takenTurnSendLog(): [number, number][] {
    return this.#takenSendLog;
  }

  getTurnEndTargetSource(): AudioSource {
    return this.lane;
  }

  getActiveTurnSource(): AudioSource {
    return this.lane;
  }

  getActiveOwnerSource(): AudioSource {
    return this.lane;
  }

  peekTurnCapture(source: AudioSource): Capture | undefined {
    return source === this.lane ? this.#turns.peek(source) : undefined;
  }

  takeTurnCapture(source: AudioSource): Capture | undefined {
    if (source !== this.lane) return undefined;
    this.#takenSendLog = this.#turnSendLog;
    this.#turnSendLog = [];
    return this.#turns.take(source);
  }

  drainGrantNext(): Promise<number> {
    this.#stopping = true;
    if (this.#gate === "closed" && this.#pendingSpeech > 0 && this.#host.isSocketOpen()) this.#open("lenient", "drain");
    if (this.#burst === undefined) return Promise.resolve(this.#buffered());
    return new Promise((resolve) => this.#waiters.push(() => resolve(this.#buffered())));
  }

  getStatus(): QueueStatus {
    return {
      queuedJobs: (this.#pending.length > 0 ? 1 : 0) + (this.#gate !== "closed" ? 1 : 0),
      activeSource: this.#gate === "closed" ? undefined : this.lane,
      queuedBacklogMs: (this.#pending.length + (this.#burst?.length ?? 0)) * frameMs,
      oldestQueuedAgeMs: this.#pendingStart === undefined ? 0 : Math.max(0, this.#clock.now() - this.#pendingStart),
      bufferedFrames: this.#buffered(),
      gate: this.#gate,
    };
  }

  setFlushCapable(): void {}

  completeFlush(): void {}

  isFlushing(): boolean {
    return false;
  }

  reset(): void {
    this.#stopClock();
    this.#stopBurstTimer();
    this.#burst = undefined;
    this.#wake();
    this.#pending = [];
    this.#pendingSpeech = 0;
    this.#pendingStart = undefined;
    this.#preroll = [];
    this.#window.reset();
    this.#close("reset");
    this.#consecutiveSilence = 0;
    this.#serverTurnOpen = false;
    this.#stopping = false;
    this.#resumeOnKick = false;
    this.#clockStart = 0;
    this.#sentMs = 0;
    this.#recent.clear();
    this.#replayed = 0;
    this.#lastServerEvent = 0;
    this.#turns.reset();
    this.#turnSendLog = [];
    this.#takenSendLog = [];
  }

  #health(component: string, event: string, fields: Record<string, string | number>): void {
    this.#host.health({ component, event, ...fields });
  }
}
