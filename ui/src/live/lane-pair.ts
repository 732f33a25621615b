// The two speech-to-text connections of a meeting in dual-lane mode, one per source: the
// "mic" lane carries the user's microphone, the "speaker" lane the other participants. The
// pair routes frames to their lane, merges results, keeps one lane transcribing while the
// other reconnects, takes a lane back after another connection superseded it, and ends
// the meeting's transcription when the service refuses it.
import { CrossLaneDedup } from "./cross-lane-dedup";
import { LaneCoordinator } from "./lane-coordinator";
import { LaneSendQueue } from "./lane-queue";
import type { AudioSource } from "./pcm-batch";
import type { QueueClock } from "./send-queue";
import { systemClock } from "./send-queue";
import {
  type FinalMeta,
  type LaneStatus,
  type SourceQueueStatus,
  SttStreamClient,
  type SttClientOptions,
} from "./stt-client";
import type { ToastOptions } from "../shell/toasts";

export interface PairCallbacks {
  onPartialTranscript(text: string, lane: AudioSource): void;
  onFinalTranscript(text: string, timestamp: number | undefined, meta: FinalMeta | undefined, lane: AudioSource): void;
  onPartialCleared(lane: AudioSource): void;
  onError(error: Error): void;
  onClose(): void;
}

export interface PairOptions extends Omit<SttClientOptions, "lane" | "coordinator" | "createQueue"> {
  micDegraded: () => boolean;
  toast(title: string, description: string, options: ToastOptions): void;
  // A problem report for the crash reporter (inert without a reporting configuration).
  report(code: string, fields: Record<string, string | number>): void;
}

const reclaimDelayMs = 30_000;
const maxReclaims = 3;
const downToastEveryMs = 3000;
const laneName = (lane: AudioSource) => (lane === "mic" ? "Microphone" : "Speaker");

export function terminalReasonTag(reason: string): string {
  if (reason === "") return "none";
  return /^[A-Za-z0-9_.-]{1,48}$/.test(reason) ? reason : "other";
}

export class SttLanePair {
  readonly #o: PairOptions;
  readonly #clock: QueueClock;
  readonly coordinator: LaneCoordinator;
  readonly #lanes: Record<AudioSource, SttStreamClient>;
  #callbacks: PairCallbacks | undefined;
  #closing = false;
  #terminalReported = false;
  readonly #reclaims: Record<AudioSource, number> = { mic: 0, speaker: 0 };
  readonly #reclaimTimers = new Map<AudioSource, unknown>();
  readonly #downTimers = new Map<AudioSource, unknown>();
  readonly #downSince = new Map<AudioSource, number>();
  #laneDownReported = false;
  #snapshotTimer: unknown;
  // Per lane: speech frames sent and text results at the last text, and whether reported.
  readonly #noText: Record<AudioSource, { speechAtText: number; texts: number; reported: boolean }> = {
    mic: { speechAtText: 0, texts: 0, reported: false },
    speaker: { speechAtText: 0, texts: 0, reported: false },
  };
  readonly #textResults: Record<AudioSource, number> = { mic: 0, speaker: 0 };
  #lags: number[] = [];
  #slowReported = false;
  readonly dedup: CrossLaneDedup;

  constructor(options: PairOptions) {
    this.#o = options;
    this.#clock = options.clock ?? systemClock;
    this.coordinator = new LaneCoordinator(options.micDegraded);
    this.dedup = new CrossLaneDedup(
      this.#clock,
      {
        emit: (lane, text, meta) => this.#callbacks?.onFinalTranscript(text, undefined, meta, lane),
        showPartial: (lane, text) => this.#callbacks?.onPartialTranscript(text, lane),
        clearPartial: (lane) => this.#callbacks?.onPartialCleared(lane),
        dropped: (lane, similarity, common, drops) => {
          options.reporter.debug(`[STT WS] lane=${lane} cross-lane drop similarity=${similarity.toFixed(2)}`);
          options.reporter.health({
            component: "stt_lane",
            event: "lane_dedup_drop",
            lane,
            count: drops,
            textJobs: Math.round(similarity * 100),
            frames: common,
          });
        },
        suspect: (lane, similarity) =>
          options.reporter.debug(`[STT WS] lane=${lane} cross-lane suspect similarity=${similarity.toFixed(2)}`),
      },
      options.micDegraded,
    );
    const make = (lane: AudioSource) => {
      const client = new SttStreamClient({ ...options, lane, coordinator: this.coordinator });
      client.setCallbacks({
        onPartialTranscript: (text) => {
          if (text.trim() !== "") this.#textResults[lane]++;
          this.dedup.partial(lane, text, this.#lanes[lane].getLaneQueue().peekTurnCapture(lane)?.captureStart);
        },
        onFinalTranscript: (text, _ts, meta) => {
          this.#textResults[lane]++;
          if (meta?.capture !== undefined && this.#lags.length < 5000) {
            this.#lags.push(this.#clock.now() - meta.capture.captureEnd);
          }
          if (lane === "mic") this.#lanes.speaker.releaseHeldFinal();
          this.dedup.final(lane, text, meta);
        },
        onError: (error) => this.#callbacks?.onError(error),
        onClose: () => this.#laneClosed(lane),
      });
      return client;
    };
    this.#lanes = { mic: make("mic"), speaker: make("speaker") };
  }

  setCallbacks(callbacks: PairCallbacks): void {
    this.#callbacks = callbacks;
  }

  getLane(source: AudioSource): SttStreamClient {
    return this.#lanes[source];
  }

  isReady(): boolean {
    return this.#lanes.mic.isReady() || this.#lanes.speaker.isReady();
  }

  getState(): "closed" | "connecting" | "open" | "closing" {
    if (this.#closing) return "closing";
    if (this.isReady()) return "open";
    const states = [this.#lanes.mic.getState(), this.#lanes.speaker.getState()];
    return states.includes("connecting") ? "connecting" : "closed";
  }

  enqueueSourcePcmFrame(pcm: ArrayBuffer, source: AudioSource, isSpeech: boolean, timestamp: number): void {
    this.#lanes[source].enqueueSourcePcmFrame(pcm, source, isSpeech, timestamp);
  }

  getSourceQueueStatus(): SourceQueueStatus {
    const a = this.#lanes.mic.getSourceQueueStatus();
    const b = this.#lanes.speaker.getSourceQueueStatus();
    return {
      queuedJobs: a.queuedJobs + b.queuedJobs,
      activeSource: a.activeSource ?? b.activeSource,
      queuedBacklogMs: a.queuedBacklogMs + b.queuedBacklogMs,
      oldestQueuedAgeMs: Math.max(a.oldestQueuedAgeMs, b.oldestQueuedAgeMs),
      bufferedFrames: a.bufferedFrames + b.bufferedFrames,
      failedClosed: false,
      messagesReceived: a.messagesReceived + b.messagesReceived,
      chunksSent: a.chunksSent + b.chunksSent,
    };
  }

  getLaneStatus(): { mic: LaneStatus; speaker: LaneStatus } {
    return { mic: this.#lanes.mic.getOwnLaneStatus(), speaker: this.#lanes.speaker.getOwnLaneStatus() };
  }

  async connect(): Promise<void> {
    this.#reclaims.mic = this.#reclaims.speaker = 0;
    if (this.#snapshotTimer === undefined)
      this.#snapshotTimer = this.#clock.setInterval(() => this.#snapshot(), 10_000);
    const results = await Promise.allSettled([this.#lanes.mic.connect(), this.#lanes.speaker.connect()]);
    const [mic, speaker] = results;
    if (mic?.status === "rejected" && speaker?.status === "rejected") {
      throw mic.reason instanceof Error ? mic.reason : new Error(String(mic.reason));
    }
    (["mic", "speaker"] as const).forEach((lane, i) => {
      if (results[i]?.status !== "rejected") return;
      this.#lanes[lane].retryAfterInitialConnectFailure();
      this.#markDown(lane);
    });
  }

  retryAfterInitialConnectFailure(): boolean {
    const a = this.#lanes.mic.retryAfterInitialConnectFailure();
    const b = this.#lanes.speaker.retryAfterInitialConnectFailure();
    return a || b;
  }

  #alive(lane: AudioSource): boolean {
    const client = this.#lanes[lane];
    return client.isReady() || client.hasRetryPending() || client.getState() === "connecting";
  }

  #laneClosed(lane: AudioSource): void {
    if (this.#closing) return;
    const client = this.#lanes[lane];
    if (client.hasRetryPending()) {
      this.#markDown(lane);
      return;
    }
    const reason = client.getLastCloseReason();
    const other: AudioSource = lane === "mic" ? "speaker" : "mic";
    if (reason === "lane_superseded" && this.#alive(other)) {
      this.#scheduleReclaim(lane);
      return;
    }
    this.close();
    if (!this.#terminalReported) {
      this.#terminalReported = true;
      this.#o.report("terminal_close", { reason: terminalReasonTag(reason), lane });
      this.#o.toast(
        "Transcription stopped",
        reason.startsWith("auth_")
          ? "The transcription service did not accept this meeting. Stop and start the meeting again."
          : "The transcription service closed the connection. Stop and start the meeting again.",
        { id: "stt-terminal-close", duration: 15_000, variant: "error", recordInBell: true },
      );
    }
    this.#callbacks?.onError(new Error(`STT ${lane} lane closed (${reason || "no reason"})`));
    this.#callbacks?.onClose();
  }

  #scheduleReclaim(lane: AudioSource): void {
    if (this.#reclaimTimers.has(lane)) return;
    const attempt = this.#reclaims[lane] + 1;
    if (attempt > maxReclaims) {
      this.#o.report("lane_reclaim_given_up", { attempts: attempt - 1, lane });
      this.#o.toast(
        `${laneName(lane)} transcription stopped`,
        "Another connection keeps taking over this source. The other side keeps transcribing.",
        { id: `stt-lane-stopped-${lane}`, duration: 10_000, recordInBell: true },
      );
      return;
    }
    this.#o.toast(
      `${laneName(lane)} transcription paused`,
      `Another connection took over this source. Retrying in ${reclaimDelayMs / 1000} seconds; the other side keeps transcribing.`,
      { id: `stt-lane-stopped-${lane}`, duration: 8000 },
    );
    this.#reclaimTimers.set(
      lane,
      this.#clock.setTimeout(() => {
        this.#reclaimTimers.delete(lane);
        if (this.#closing) return;
        this.#reclaims[lane] = attempt;
        this.#lanes[lane].reclaimLane();
      }, reclaimDelayMs),
    );
  }

  #markDown(lane: AudioSource): void {
    if (this.#downTimers.has(lane)) return;
    if (!this.#downSince.has(lane)) this.#downSince.set(lane, this.#clock.now());
    this.#downTimers.set(
      lane,
      this.#clock.setTimeout(() => {
        this.#downTimers.delete(lane);
        if (this.#closing) return;
        if (this.#lanes[lane].isReady()) {
          this.#downSince.delete(lane);
          return;
        }
        const downMs = this.#clock.now() - (this.#downSince.get(lane) ?? this.#clock.now());
        if (downMs >= 30_000 && !this.#laneDownReported) {
          this.#laneDownReported = true;
          this.#o.report("lane_down", { seconds: Math.round(downMs / 1000), lane });
        }
        this.#o.toast(
          `${laneName(lane)} transcription is reconnecting`,
          "The other side keeps transcribing meanwhile.",
          {
            id: `stt-lane-down-${lane}`,
            duration: 8000,
          },
        );
        this.#markDown(lane);
      }, downToastEveryMs),
    );
  }

  async flushAndDrain(budgetMs?: number): Promise<void> {
    this.#closing = true;
    await Promise.all([this.#lanes.mic.flushAndDrain(budgetMs), this.#lanes.speaker.flushAndDrain(budgetMs)]);
    this.dedup.flush();
    this.#teardown();
  }

  close(): void {
    this.#closing = true;
    this.#lanes.mic.close();
    this.#lanes.speaker.close();
    this.#teardown();
  }

  // Every 10 s per lane: the lane's counters, and one report when a lane sent a minute of
  // speech without any text coming back.
  #snapshot(): void {
    for (const lane of ["mic", "speaker"] as const) {
      const queue = this.#lanes[lane].getLaneQueue();
      if (!(queue instanceof LaneSendQueue)) continue;
      const c = queue.counters;
      const tracker = this.#noText[lane];
      if (this.#textResults[lane] !== tracker.texts) {
        tracker.texts = this.#textResults[lane];
        tracker.speechAtText = c.speechFramesSent;
      }
      const speechSeconds = ((c.speechFramesSent - tracker.speechAtText) * 32) / 1000;
      if (speechSeconds >= 60 && !tracker.reported) {
        tracker.reported = true;
        this.#o.report("no_transcript", { lane, speech_seconds: Math.round(speechSeconds) });
      }
      this.#o.reporter.health({
        component: "stt_lane",
        event: "lane_snapshot",
        lane,
        count: c.opens,
        frames: c.zeroFrames,
        speechFrames: c.liveFrames + c.burstFrames,
        durationMs: queue.getStatus().oldestQueuedAgeMs,
        enqueuedJobs: c.shortOpens,
        dispatchedJobs: c.unsolicitedTurns,
        completedJobs: this.dedup.counters.drops,
        textJobs: c.textFinals,
        emptyJobs: c.emptyFinals,
      });
    }
  }

  // One report per meeting when at least a tenth of 20 or more lines came back late.
  #slowTranscriptReport(): void {
    const lags = this.#lags;
    this.#lags = [];
    if (this.#slowReported || lags.length < 20) return;
    const slow = lags.filter((l) => l > 8000).length / lags.length;
    if (slow < 0.1) return;
    this.#slowReported = true;
    const sorted = [...lags].sort((a, b) => a - b);
    const p90 = sorted[Math.min(sorted.length - 1, Math.ceil(0.9 * sorted.length) - 1)] ?? 0;
    this.#o.report("slow_transcript", {
      lines: lags.length,
      slow_share: slow.toFixed(2),
      p90_seconds: Math.round(p90 / 1000),
      max_seconds: Math.round((sorted[sorted.length - 1] ?? 0) / 1000),
    });
  }

  #teardown(): void {
    this.#slowTranscriptReport();
    if (this.#snapshotTimer !== undefined) this.#clock.clearInterval(this.#snapshotTimer);
    this.#snapshotTimer = undefined;
    for (const timer of [...this.#reclaimTimers.values(), ...this.#downTimers.values()])
      this.#clock.clearTimeout(timer);
    this.#reclaimTimers.clear();
    this.#downTimers.clear();
    this.#downSince.clear();
    this.dedup.reset();
    this.coordinator.reset();
  }
}
