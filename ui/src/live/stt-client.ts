// The speech-to-text connection of a live meeting: a WebSocket to the meeting session's
// address, the session token offered as the second subprotocol after "brisvale-meeting",
// audio frames out through a send queue, server turns back in as partial and final text
// with their source prefix. It reconnects on its own schedule, watches for dead sockets in
// lane mode and drains at the end of a meeting. The token and any address carrying it are
// never written to a log.
import { attribute, voiceOf, type Attribution } from "./attribution";
import type { DiarizationTimeline } from "./diarization-timeline";
import type { LaneCoordinator } from "./lane-coordinator";
import { LaneSendQueue } from "./lane-queue";
import type { AudioSource } from "./pcm-batch";
import { decideReconnect } from "./reconnect-policy";
import type { BacklogDrop, HealthEvent, QueueClock, QueueHost, QueueStatus, SendQueue } from "./send-queue";
import { systemClock } from "./send-queue";
import { holdUntil, splitSpeakerFinal, type TurnUpdate } from "./speaker-final";
import { buildSttUrl, redactUrl, trimReplayOverlap } from "./stt-address";
import { parseSttMessage } from "./stt-messages";
import { TranscriptAttributor } from "./transcript-attributor";
import { parsePrefix, prefixFor, removeStutter } from "./transcript-prefix";
import type { Capture } from "./turn-capture";

export const meetingSubprotocol = "brisvale-meeting";
export const connectTimeoutMs = 8000;
export const stableAfterMs = 5000;
export const drainWaitMaxMs = 3000;
const receiveSilenceMs = 15_000;
const stallBytes = 65_536;
const stallMs = 3000;
const heldFinalMs = 1200;
const replayTrimMs = 15_000;

// The part of a browser WebSocket the client uses.
export interface WebSocketLike {
  readonly readyState: number;
  readonly bufferedAmount: number;
  binaryType: string;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: { code: number; reason: string }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  send(data: string | ArrayBuffer): void;
  close(code?: number, reason?: string): void;
}

export type OpenSocket = (url: string, protocols: string[] | undefined) => WebSocketLike;

export const openBrowserSocket: OpenSocket = (url, protocols) =>
  new WebSocket(url, protocols) as unknown as WebSocketLike;

const CONNECTING = 0;
const OPEN = 1;

export interface FinalMeta {
  capture: Capture | undefined;
  attribution: Attribution | undefined;
}

export interface SttCallbacks {
  onPartialTranscript(text: string): void;
  onFinalTranscript(text: string, timestamp: number | undefined, meta: FinalMeta | undefined): void;
  onError(error: Error): void;
  onClose(): void;
}

// Diagnostics the client writes; each goes to the back end's log commands.
export interface SttReporter {
  frontendEvent(event: string, source: string, fields: Record<string, string | number>): void;
  health(event: HealthEvent): void;
  debug(line: string): void;
  milestone(name: string): void;
  ingestBacklog(drop: BacklogDrop, lane: AudioSource | undefined): void;
}

export interface SttClientOptions {
  baseUrl: string;
  meetingSessionToken?: string | undefined;
  lane?: AudioSource | undefined;
  queryParams?: Record<string, string>;
  coordinator?: LaneCoordinator | undefined;
  maxBufferedSourceFrames?: number;
  timeline: DiarizationTimeline;
  openSocket?: OpenSocket;
  clock?: QueueClock;
  random?: () => number;
  reporter: SttReporter;
  // The queue of a single connection (the turn scheduler); lane mode makes its own.
  createQueue?: (host: QueueHost) => SendQueue;
}

export interface LaneStatus {
  lane: AudioSource | undefined;
  gate: string | undefined;
  socket: string;
  retryPending: boolean;
  bufferedFrames: number;
  oldestQueuedAgeMs: number;
  messagesReceived: number;
}

export type SourceQueueStatus = QueueStatus & {
  failedClosed: false;
  messagesReceived: number;
  chunksSent: number;
};

const errorOf = (e: unknown) => (e instanceof Error ? e : new Error(String(e)));

interface HeldFinal {
  text: string;
  updates: TurnUpdate[];
  sendLog: [number, number][];
  capture: Capture;
  reached: number;
  timer: unknown;
  unsubscribe: () => void;
}

export class SttStreamClient {
  readonly #o: SttClientOptions;
  readonly #clock: QueueClock;
  readonly #random: () => number;
  readonly #openSocket: OpenSocket;
  readonly #queue: SendQueue;
  #callbacks: SttCallbacks | undefined;

  #socket: WebSocketLike | undefined;
  #generation = 0;
  #connected = false;
  #attempts = 0;
  #reconnectTimer: unknown;
  #reconnectIsProbe = false;
  #shouldReconnect = true;
  #stableTimer: unknown;
  #connectTimer: unknown;
  #watchTimer: unknown;
  #lastFailureRetryable = true;
  #everOpened = false;
  #chunksSent = 0;
  #messagesReceived = 0;
  #lastReceive = 0;
  #heartbeatSeen = false;
  #stallSince: number | undefined;
  #lastCloseReason = "";
  #lastOpenPartial = "";
  #turnUpdates: TurnUpdate[] = [];
  #held: HeldFinal | undefined;
  #replayTrim: { text: string; until: number } | undefined;
  #salvaged: string | undefined;
  #doneWaiter: (() => void) | undefined;
  readonly #attributor: TranscriptAttributor;

  constructor(options: SttClientOptions) {
    this.#o = options;
    this.#clock = options.clock ?? systemClock;
    this.#attributor = new TranscriptAttributor(() => this.#clock.now());
    this.#random = options.random ?? Math.random;
    this.#openSocket = options.openSocket ?? openBrowserSocket;
    const host = this.#host();
    if (options.lane !== undefined) {
      if (options.coordinator === undefined) throw new Error("A lane client needs the lane coordinator");
      this.#queue = new LaneSendQueue({
        lane: options.lane,
        coordinator: options.coordinator,
        host,
        epoch: () => options.timeline.epoch,
        clock: this.#clock,
        maxBufferedFrames: options.maxBufferedSourceFrames,
      });
    } else {
      if (options.createQueue === undefined) throw new Error("A single connection needs its turn scheduler");
      this.#queue = options.createQueue(host);
    }
  }

  setCallbacks(callbacks: SttCallbacks): void {
    this.#callbacks = callbacks;
  }

  getLane(): AudioSource | undefined {
    return this.#o.lane;
  }

  getLaneQueue(): SendQueue {
    return this.#queue;
  }

  isReady(): boolean {
    return this.#connected && this.#socket?.readyState === OPEN;
  }

  getState(): "closed" | "connecting" | "open" | "closing" {
    const s = this.#socket;
    if (s === undefined) return "closed";
    return (["connecting", "open", "closing", "closed"] as const)[s.readyState] ?? "closed";
  }

  hasRetryPending(): boolean {
    return this.#reconnectTimer !== undefined;
  }

  getLastCloseReason(): string {
    return this.#lastCloseReason;
  }

  enqueueSourcePcmFrame(pcm: ArrayBuffer, source: AudioSource, isSpeech: boolean, timestamp: number): void {
    this.#queue.enqueueFrame(pcm, source, isSpeech, timestamp);
  }

  // ---- connecting ----

  connect(): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      let settled = false;
      const settle = (error?: Error) => {
        if (settled) return;
        settled = true;
        if (error === undefined) resolve();
        else reject(error);
      };
      this.#lastFailureRetryable = true;
      if (this.#o.baseUrl.trim() === "") {
        this.#lastFailureRetryable = false;
        settle(new Error("baseUrl is required"));
        return;
      }
      const address = buildSttUrl(this.#o.baseUrl, this.#o.queryParams ?? {}, this.#o.lane);
      if (!address.ok) {
        this.#lastFailureRetryable = false;
        settle(new Error(address.error));
        return;
      }
      const generation = ++this.#generation;
      const token = this.#o.meetingSessionToken;
      let socket: WebSocketLike;
      try {
        socket = this.#openSocket(address.url, token ? [meetingSubprotocol, token] : undefined);
      } catch (error) {
        this.#lastFailureRetryable = false;
        settle(errorOf(error));
        if (this.#attempts > 0) this.#scheduleReconnect(1006, "connect_threw");
        return;
      }
      socket.binaryType = "arraybuffer";
      this.#socket = socket;
      let opened = false;
      this.#debug(`connecting to ${redactUrl(address.url)}`);
      this.#connectTimer = this.#clock.setTimeout(() => {
        this.#connectTimer = undefined;
        if (generation !== this.#generation || socket.readyState !== CONNECTING) return;
        this.#event("stt_connect_timeout", { elapsedMs: connectTimeoutMs, attempt: this.#attempts });
        this.#dropSocket();
        this.#scheduleReconnect(1006, "connection_timeout");
        settle(new Error("Connection timeout"));
        socket.close(3001, "connection_timeout");
      }, connectTimeoutMs);
      socket.onopen = () => {
        if (generation !== this.#generation) return;
        opened = true;
        this.#clearConnectTimer();
        this.#onOpen(generation);
        settle();
      };
      socket.onmessage = (event) => {
        if (generation === this.#generation) this.#onMessage(event.data);
      };
      socket.onerror = () => {
        if (generation === this.#generation) this.#debug("socket error");
      };
      socket.onclose = (event) => {
        if (generation !== this.#generation) return;
        this.#clearConnectTimer();
        this.#lose(event.code, event.reason, opened);
        if (!opened) settle(new Error(`STT connection closed before opening (code=${event.code})`));
        this.#callbacks?.onClose();
      };
    });
  }

  #onOpen(generation: number): void {
    const reconnect = this.#everOpened;
    this.#everOpened = true;
    this.#connected = true;
    this.#event("stt_socket_open", { attempt: this.#attempts, reason: reconnect ? "reconnect" : "first" });
    this.#stableTimer = this.#clock.setTimeout(() => {
      this.#stableTimer = undefined;
      if (generation !== this.#generation) return;
      if (reconnect) this.#event("stt_reconnect_succeeded", { attempt: this.#attempts });
      this.#attempts = 0;
    }, stableAfterMs);
    this.#lastReceive = this.#clock.now();
    this.#heartbeatSeen = false;
    this.#stallSince = undefined;
    this.#attributor.reset();
    if (this.#o.lane !== undefined) {
      this.#watchTimer = this.#clock.setInterval(() => this.#watch(generation), 1000);
    }
    const replayed = this.#queue instanceof LaneSendQueue ? this.#queue.takeReplayedFrames() : 0;
    if (replayed > 0 && this.#salvaged !== undefined) {
      this.#replayTrim = { text: this.#salvaged, until: this.#clock.now() + replayTrimMs };
    }
    this.#queue.kick();
  }

  #watch(generation: number): void {
    const socket = this.#socket;
    if (generation !== this.#generation || socket === undefined) return;
    const now = this.#clock.now();
    let reason: string | undefined;
    if (this.#heartbeatSeen) {
      if (now - this.#lastReceive > receiveSilenceMs) reason = "rx_silence";
    } else if (socket.bufferedAmount > stallBytes) {
      this.#stallSince ??= now;
      if (now - this.#stallSince > stallMs) reason = "tx_stall";
    } else this.#stallSince = undefined;
    if (reason === undefined) return;
    this.#debug(`dead socket ${reason}`);
    this.#generation++;
    this.#lose(1006, reason, true);
    this.#callbacks?.onClose();
    socket.close(3001, reason);
  }

  // A socket that went away: tell the queue, salvage an open turn, schedule a reconnect.
  #lose(code: number, reason: string, hadOpened: boolean): void {
    this.#event("stt_socket_close", {
      code,
      reason: reason || (hadOpened ? "closed" : "before_open"),
      attempt: this.#attempts,
    });
    this.#lastCloseReason = reason;
    this.#socket = undefined;
    this.#connected = false;
    this.#clearTimer("stable");
    this.#clearTimer("watch");
    this.#queue.recoverAfterDisconnect(this.#lastReceive);
    if (this.#o.lane !== undefined && hadOpened && this.#lastOpenPartial !== "") {
      const text = this.#lastOpenPartial;
      this.#salvaged = text;
      this.#final(text);
    }
    this.#scheduleReconnect(code, reason);
  }

  #scheduleReconnect(code: number, reason: string): void {
    const decision = decideReconnect(
      this.#o.lane !== undefined ? "lane" : "single",
      code,
      reason,
      this.#attempts,
      this.#random,
    );
    if (!this.#shouldReconnect || decision.kind === "stop") {
      this.#clearTimer("reconnect");
      if (decision.kind === "stop") this.#shouldReconnect = false;
      return;
    }
    if (this.#reconnectTimer !== undefined) return;
    this.#attempts = decision.attempt;
    this.#reconnectIsProbe = decision.probe;
    this.#event(decision.probe ? "stt_reconnect_exhausted" : "stt_reconnect_scheduled", {
      reason,
      code,
      attempt: decision.attempt,
      elapsedMs: decision.delayMs,
    });
    this.#reconnectTimer = this.#clock.setTimeout(() => {
      this.#reconnectTimer = undefined;
      if (!this.#shouldReconnect || this.isReady()) return;
      if (this.#reconnectIsProbe) this.#attempts = 0;
      this.#event("stt_reconnect_attempt", { attempt: this.#attempts });
      this.connect().catch((error: unknown) => this.#debug(`reconnect failed: ${errorOf(error).message}`));
    }, decision.delayMs);
  }

  retryAfterInitialConnectFailure(): boolean {
    if (!this.#shouldReconnect || !this.#lastFailureRetryable) return false;
    this.#scheduleReconnect(1006, "initial_connect_failed");
    return this.hasRetryPending();
  }

  // Connects a lane again after another connection took it over.
  reclaimLane(): void {
    if (this.#socket !== undefined) return;
    this.#shouldReconnect = true;
    this.#attempts = 0;
    this.connect().catch((error: unknown) => this.#debug(`reclaim failed: ${errorOf(error).message}`));
  }

  // ---- messages ----

  #onMessage(data: unknown): void {
    this.#messagesReceived++;
    this.#lastReceive = this.#clock.now();
    if (typeof data !== "string") return;
    const message = parseSttMessage(data);
    switch (message.kind) {
      case "heartbeat":
        this.#heartbeatSeen = true;
        return;
      case "caps":
        if (this.#o.lane === undefined) this.#queue.setFlushCapable(message.flushHandoff, message.flushBoundMs);
        return;
      case "flushed":
        if (this.#queue.isFlushing() && this.#lastOpenPartial !== "") this.#final(this.#lastOpenPartial);
        this.#queue.completeFlush(message.seq, message.ok, message.reason);
        return;
      case "error":
        this.#callbacks?.onError(new Error(message.message));
        return;
      case "result":
        break;
    }
    const { type, text, isFinal } = message;
    if (type === "turn.start") {
      this.#lastOpenPartial = "";
      this.#turnUpdates = [];
      this.#queue.notifyTurnStart();
      return;
    }
    if (type === "done") {
      this.#queue.clearWatchdog();
      this.#doneWaiter?.();
      return;
    }
    if (type === "turn.end" || (isFinal && type !== "flush_done")) {
      this.#final(text);
      return;
    }
    this.#queue.rearmWatchdog();
    if (text.trim() !== "" || !isFinal) this.#partial(text);
  }

  #partial(raw: string): void {
    const text = raw.trim();
    if (text === "") return;
    this.#lastOpenPartial = text;
    if (this.#o.lane === "speaker") {
      const words = text.split(/\s+/).length;
      const last = this.#turnUpdates[this.#turnUpdates.length - 1];
      if (last === undefined || words > last.words) this.#turnUpdates.push({ at: this.#clock.now(), words });
    }
    this.#callbacks?.onPartialTranscript(this.#tag(text));
  }

  #tag(text: string): string {
    if (parsePrefix(text).kind !== "unknown") return text;
    const source = this.#queue.getActiveTurnSource();
    if (source === undefined) return this.#attributor.ensureTaggedTranscript(text, undefined);
    const peek = source === "speaker" ? this.#queue.peekTurnCapture("speaker") : undefined;
    const voice = peek === undefined ? undefined : voiceOf(attribute(this.#o.timeline, peek));
    return prefixFor(source, voice) + text;
  }

  #final(raw: string): void {
    this.releaseHeldFinal();
    this.#lastOpenPartial = "";
    let text = removeStutter(raw);
    const before = text.split(/\s+/).filter((w) => w !== "").length;
    const trim = this.#replayTrim;
    if (trim !== undefined && text !== "") {
      this.#replayTrim = undefined;
      if (this.#clock.now() <= trim.until) text = trimReplayOverlap(trim.text, text);
    }
    if (this.#o.lane !== undefined) text = text.replace(/^[.,;:!?][.,;:!?\s]*/, "");
    const removed = before - text.split(/\s+/).filter((w) => w !== "").length;
    const updates = this.#turnUpdates.map((u) => ({ at: u.at, words: Math.max(0, u.words - removed) }));
    this.#turnUpdates = [];
    const target = this.#queue.getTurnEndTargetSource();
    const empty = text === "";
    if (empty) {
      this.#queue.takeTurnCapture(target ?? "speaker");
    } else if (this.#o.lane === "speaker" && target === "speaker") {
      this.#speakerFinal(text, updates);
    } else if (target !== undefined) {
      const capture = this.#queue.takeTurnCapture(target);
      const attribution =
        target === "speaker" && capture !== undefined ? attribute(this.#o.timeline, capture) : undefined;
      const line = parsePrefix(text).kind !== "unknown" ? text : prefixFor(target, voiceOf(attribution)) + text;
      this.#callbacks?.onFinalTranscript(line, undefined, { capture, attribution });
      this.#attributor.rememberSource(target);
      this.#attributor.pruneHistory(this.#clock.now());
      this.#attributor.advanceTurnBoundary();
    } else if (parsePrefix(text).kind !== "unknown") {
      this.#callbacks?.onFinalTranscript(text, undefined, undefined);
    } else {
      for (const part of this.#attributor.emitFinalParts(text))
        this.#callbacks?.onFinalTranscript(part, undefined, undefined);
    }
    this.#queue.notifyTurnEnd(empty, target);
  }

  #speakerFinal(text: string, updates: TurnUpdate[]): void {
    const capture = this.#queue.takeTurnCapture("speaker");
    const sendLog = this.#queue instanceof LaneSendQueue ? this.#queue.takenTurnSendLog() : [];
    const timeline = this.#o.timeline;
    const reached = holdUntil(timeline, capture, updates, sendLog);
    if (capture === undefined || reached === undefined) {
      this.#emitSpeaker(text, updates, sendLog, capture);
      return;
    }
    const held: HeldFinal = {
      text,
      updates,
      sendLog,
      capture,
      reached,
      timer: this.#clock.setTimeout(() => this.releaseHeldFinal(), heldFinalMs),
      unsubscribe: timeline.subscribe(() => {
        if (holdUntil(timeline, capture, updates, sendLog) === undefined) this.releaseHeldFinal();
      }),
    };
    this.#held = held;
  }

  #emitSpeaker(text: string, updates: TurnUpdate[], sendLog: [number, number][], capture: Capture | undefined): void {
    if (capture === undefined) {
      this.#callbacks?.onFinalTranscript(prefixFor("speaker") + text, undefined, { capture, attribution: undefined });
      return;
    }
    for (const piece of splitSpeakerFinal(this.#o.timeline, text, updates, sendLog, capture)) {
      const line = prefixFor("speaker", voiceOf(piece.attribution)) + piece.text;
      this.#callbacks?.onFinalTranscript(line, undefined, { capture: piece.capture, attribution: piece.attribution });
    }
    this.#attributor.rememberSource("speaker");
    this.#attributor.pruneHistory(this.#clock.now());
    this.#attributor.advanceTurnBoundary();
  }

  // Emits a held speaker final now (its timer, a timeline update, the next final, a drain or close).
  releaseHeldFinal(): void {
    const held = this.#held;
    if (held === undefined) return;
    this.#held = undefined;
    this.#clock.clearTimeout(held.timer);
    held.unsubscribe();
    this.#emitSpeaker(held.text, held.updates, held.sendLog, held.capture);
  }

  // ---- ending ----

  async flushAndDrain(budgetMs = drainWaitMaxMs): Promise<void> {
    const budget = Math.min(drainWaitMaxMs, Math.max(1, budgetMs));
    const start = this.#clock.now();
    const left = await this.#within(this.#queue.drainGrantNext(), budget);
    if (left !== undefined && left > 0) this.#debug(`drain dropped frames=${left}`);
    const socket = this.#socket;
    if (socket?.readyState === OPEN) socket.send(JSON.stringify({ type: "close" }));
    const rest = budget - (this.#clock.now() - start);
    let outcome = "budget_exhausted";
    if (rest > 0) {
      const done = new Promise<true>((resolve) => (this.#doneWaiter = () => resolve(true)));
      outcome = (await this.#within(done, rest)) === true ? "done" : "timeout";
      this.#doneWaiter = undefined;
    }
    this.#shutDown(`drain_${outcome}`);
  }

  close(): void {
    this.#shutDown("Client closing");
  }

  #shutDown(reason: string): void {
    this.releaseHeldFinal();
    this.#shouldReconnect = false;
    for (const t of ["reconnect", "stable", "watch", "connect"] as const) this.#clearTimer(t);
    const socket = this.#socket;
    this.#socket = undefined;
    this.#generation++;
    this.#connected = false;
    if (socket !== undefined && socket.readyState <= OPEN) socket.close(1000, reason);
    this.#queue.reset();
  }

  #within<T>(promise: Promise<T>, ms: number): Promise<T | undefined> {
    return new Promise((resolve) => {
      const timer = this.#clock.setTimeout(() => resolve(undefined), ms);
      promise.then(
        (value) => {
          this.#clock.clearTimeout(timer);
          resolve(value);
        },
        () => {
          this.#clock.clearTimeout(timer);
          resolve(undefined);
        },
      );
    });
  }

  // ---- the queue's host ----

  #host(): QueueHost {
    return {
      isReady: () => this.isReady(),
      hasSocket: () => this.#socket !== undefined,
      isSocketOpen: () => this.#socket?.readyState === OPEN,
      sendToSocket: (bytes) => {
        const socket = this.#socket;
        if (socket?.readyState !== OPEN) throw new Error("STT WebSocket closed during source audio dispatch");
        socket.send(bytes);
        this.#chunksSent++;
      },
      sendControl: (text) => {
        const socket = this.#socket;
        if (socket?.readyState !== OPEN) throw new Error("STT WebSocket closed during source audio dispatch");
        socket.send(text);
      },
      afterChunkSent: () => {},
      onJobDispatched: () => {},
      onFrameCaptured: (timestamp) => this.#attributor.setLastFrameCaptureTs(timestamp),
      onSpeechFrame: (source, timestamp) => this.#attributor.trackSpeechTag(source, timestamp),
      onIngestBacklog: (drop) => this.#o.reporter.ingestBacklog(drop, this.#o.lane),
      onDispatchError: (error) => this.#dispatchFailed(errorOf(error)),
      health: (event) => this.#o.reporter.health(event),
      debug: (line) => this.#o.reporter.debug(line),
      milestone: (name) => this.#o.reporter.milestone(name),
    };
  }

  #dispatchFailed(error: Error): void {
    this.#debug(`dispatch failed: ${error.message}`);
    this.#callbacks?.onError(error);
    this.#connected = false;
    const socket = this.#socket;
    if (socket !== undefined && socket.readyState <= OPEN) {
      this.#socket = undefined;
      this.#generation++;
      this.#clearTimer("watch");
      this.#clearTimer("stable");
      socket.close(3001, "source_audio_dispatch_failed");
    }
    this.#scheduleReconnect(1011, "source_audio_dispatch_failed");
  }

  // ---- status ----

  getSourceQueueStatus(): SourceQueueStatus {
    return {
      ...this.#queue.getStatus(),
      failedClosed: false,
      messagesReceived: this.#messagesReceived,
      chunksSent: this.#chunksSent,
    };
  }

  getOwnLaneStatus(): LaneStatus {
    const status = this.#queue.getStatus();
    return {
      lane: this.#o.lane,
      gate: status.gate,
      socket: this.getState(),
      retryPending: this.hasRetryPending(),
      bufferedFrames: status.bufferedFrames,
      oldestQueuedAgeMs: status.oldestQueuedAgeMs,
      messagesReceived: this.#messagesReceived,
    };
  }

  #event(event: string, fields: Record<string, string | number>): void {
    this.#o.reporter.frontendEvent(event, this.#o.lane ?? "none", fields);
  }

  #debug(line: string): void {
    this.#o.reporter.debug(`[STT WS] lane=${this.#o.lane ?? "none"} ${line}`);
  }

  #clearConnectTimer(): void {
    this.#clearTimer("connect");
  }

  #clearTimer(which: "reconnect" | "stable" | "watch" | "connect"): void {
    if (which === "reconnect" && this.#reconnectTimer !== undefined) this.#clock.clearTimeout(this.#reconnectTimer);
    if (which === "stable" && this.#stableTimer !== undefined) this.#clock.clearTimeout(this.#stableTimer);
    if (which === "watch" && this.#watchTimer !== undefined) this.#clock.clearInterval(this.#watchTimer);
    if (which === "connect" && this.#connectTimer !== undefined) this.#clock.clearTimeout(this.#connectTimer);
    if (which === "reconnect") this.#reconnectTimer = undefined;
    if (which === "stable") this.#stableTimer = undefined;
    if (which === "watch") this.#watchTimer = undefined;
    if (which === "connect") this.#connectTimer = undefined;
  }

  // The socket is given up by the client itself (a timeout): later events of it are ignored.
  #dropSocket(): void {
    this.#generation++;
    this.#socket = undefined;
    this.#connected = false;
  }
}
