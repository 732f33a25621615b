// The main window's end of the ordered PCM channel. It registers the channel, decodes and
// checks every batch (in the audio-ingest worker, or on the page thread when no worker can
// be made), acknowledges delivered batches, hands 32 ms frames to the speech-to-text
// client, and stops, pauses and resumes capture when the channel or a device fails. The
// transcript is never built from incomplete or reordered audio: any ordering or framing
// fault disables the channel and pauses capture.
//
// When one source is lost for good (its device did not come back within the back end's
// recovery, or its capture ended by itself) the other keeps running and the user is told
// which side is no longer transcribed. A lost system audio is watched for: once the
// output device is back (the access check turns true again), its capture restarts by
// itself.
import { captureOutputId } from "../audio/devices";
import { AckSender } from "./ack-sender";
import { AutoResumeScheduler } from "./auto-resume";
import type { ProcessedReply, WorkerLike } from "./ingest-worker-client";
import { AudioIngestWorkerClient } from "./ingest-worker-client";
import {
  autoResumeNote,
  autoResumeReasons,
  integrityToast,
  sourceKeptRunningToast,
  systemAudioStoppedToast,
} from "./intake-toasts";
import {
  type AudioSource,
  type BatchFrameRecord,
  classifyIngestFailure,
  levelsOf,
  PcmBatchProcessor,
  sttFrameBytes,
  type SttFrame,
  toSttFrames,
} from "./pcm-batch";
import { FrontendEventLimiter, frontendEventArgs, pipelineHealthArgs, threadHealthArgs } from "./diagnostics";
import type { QueueClock } from "./send-queue";
import type { ToastOptions } from "../shell/toasts";

// What the intake feeds: the meeting's speech-to-text client (a lane pair or one client).
export interface SttSink {
  enqueueSourcePcmFrame(pcm: ArrayBuffer, source: AudioSource, isSpeech: boolean, timestamp: number): void;
  getSourceQueueStatus(): { activeSource: AudioSource | undefined; queuedJobs: number; bufferedFrames: number };
}

// The framework's channel object: messages arrive in order through onmessage.
export interface ChannelLike {
  onmessage: ((message: unknown) => void) | undefined;
}

export interface IntakeMeeting {
  isCapturing(): boolean;
  client(): SttSink | undefined;
  // Starts the client's creation when none exists and none is being created.
  ensureClient(): void;
  vadConfig(): unknown;
  outputDevice(): string | null;
  // A start or stop of the meeting is running: its own stops of capture are no loss.
  inTransition?(): boolean;
  // The lost set changed (the view shows which side is still transcribed).
  sourcesChanged?(): void;
}

export interface AudioIntakeDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  makeChannel(): ChannelLike;
  // Throws when no worker can be made; absent: always the page thread.
  createWorker?: () => WorkerLike;
  toast(title: string, description: string, options: ToastOptions): void;
  devLog(line: string): void;
  log(line: string, detail?: unknown): void;
  clock: QueueClock;
  meeting: IntakeMeeting;
}

const silentFrameCount = 16;
const nudgeAfterSeconds = 3;
const firstDecodedResetMs = 5000;
const heartbeatEveryMs = 10_000;
// How often a lost system audio asks whether its output device is back.
export const deviceReturnCheckMs = 2000;
const pcmErrorToastId = "audio-pcm-channel-error";
const integrityToastId = "audio-capture-integrity-error";

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

type Deferred = { promise: Promise<void>; resolve: () => void; reject: (e: Error) => void; settled: boolean };

function deferred(): Deferred {
  let resolve!: () => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  promise.catch(() => {});
  const d: Deferred = {
    promise,
    resolve: () => {
      d.settled = true;
      resolve();
    },
    reject: (e) => {
      d.settled = true;
      reject(e);
    },
    settled: false,
  };
  return d;
}

export class AudioIntake {
  readonly #d: AudioIntakeDeps;
  readonly #acks: AckSender;
  readonly #autoResume: AutoResumeScheduler;
  #attached = false;
  #unlisten: (() => void)[] = [];
  #chain: Promise<unknown> = Promise.resolve();
  #registrationId: number | undefined;
  #ready = false;
  #failedRegistration: number | undefined;
  #transport: Deferred | undefined;
  #processor = new PcmBatchProcessor();
  #worker: AudioIngestWorkerClient | undefined;
  #workerUnavailable = false;
  #fallbackReported = false;
  #firstDecoded = new Set<AudioSource>();
  #lastBatchAt: number | undefined;
  #lastHeartbeat = -Infinity;
  readonly lost = new Set<AudioSource>();
  #paused = false;
  #recoveryPaused = false;
  #pausedSpeechSamples = 0;
  #nudged = false;
  #droppedChunks: Record<AudioSource, number> = { mic: 0, speaker: 0 };
  #resuming: Promise<void> | undefined;
  #retrying = new Map<AudioSource, Promise<void>>();
  // Stops of system audio this intake asked for itself: their "capture-stopped" is no loss.
  #ownSpeakerStops = 0;
  #returnWatch: unknown;
  #outputSeenMissing = false;
  readonly activity = {
    lastFrame: { mic: 0, speaker: 0 } as Record<AudioSource, number>,
    lastAudible: { mic: 0, speaker: 0 } as Record<AudioSource, number>,
  };
  micPath = "raw_cpal";
  micDegraded = false;
  #degradedToastShown = false;

  constructor(deps: AudioIntakeDeps) {
    this.#d = deps;
    this.#acks = new AckSender({
      invoke: (cmd, args) => deps.invoke(cmd, args),
      now: () => deps.clock.now(),
      isCurrent: (id) => this.#ready && id === this.#registrationId,
      devLog: (line) => deps.devLog(line),
      logError: (line, error) => deps.log(line, error),
      onFailure: (message) => this.#fail(message),
    });
    this.#autoResume = new AutoResumeScheduler({
      clock: deps.clock,
      canAttempt: () => deps.meeting.isCapturing() && this.#recoveryPaused,
      resume: () => this.resumePausedCapture(),
      report: (fields) => this.#frontendEvent("source_resume_requested", "none", fields),
    });
  }

  get ready(): boolean {
    return this.#ready;
  }

  get registrationId(): number | undefined {
    return this.#registrationId;
  }

  isPaused(): boolean {
    return this.#paused;
  }

  isRecoveryPaused(): boolean {
    return this.#recoveryPaused;
  }

  // System audio is lost for the rest of the meeting unless it comes back.
  systemAudioLost(): boolean {
    return this.lost.has("speaker");
  }

  // ---- attaching ----

  async attach(): Promise<void> {
    if (this.#attached) {
      this.#d.log("[Event Listener] ⚠️ attachAudioChunkListeners called again; already attached, skipping");
      return;
    }
    this.#attached = true;
    const on = async (event: string, handler: (payload: unknown) => void) => {
      this.#unlisten.push(await this.#d.listen(event, handler));
    };
    await on("audio-pcm-channel-error", (p) => this.#onChannelError(p));
    await on("audio-capture-integrity-error", (p) => this.#onIntegrityError(p));
    await on("capture-stopped", () => this.#onCaptureStopped());
    await on("capture-started", () => (this.#ownSpeakerStops = 0));
    await on("mic-capture-overflow", (p) => this.#onOverflow(p));
    await on("mic-chunk", (p) => this.#onJsonChunk("mic", p));
    await on("audio-chunk-test", (p) => this.#onJsonChunk("speaker", p));
    await on("request-resume-paused-capture", () => void this.resumePausedCapture().catch(() => {}));
    await on("request-proceed-without-mic", () => void this.resumePausedCapture(true).catch(() => {}));
    await on("request-retry-mic-capture", () => void this.retryLostSource("mic"));
    await on("request-retry-system-audio-capture", () => void this.retryLostSource("speaker"));
    await this.register().catch(() => {});
  }

  async detach(): Promise<void> {
    if (!this.#attached) return;
    this.#attached = false;
    this.#autoResume.cancel();
    this.#stopReturnWatch();
    this.#transport?.reject(new Error("Ordered audio transport was detached"));
    for (const stop of this.#unlisten.splice(0)) stop();
    this.#closeWorker();
    this.#ready = false;
    await this.#stopCapture();
    const id = this.#registrationId;
    if (id !== undefined)
      await this.#serial(() => this.#d.invoke("unregister_audio_pcm_channel", { registrationId: id }));
  }

  // Runs registration steps one after another, never overlapping.
  #serial<T>(step: () => Promise<T>): Promise<T> {
    const next = this.#chain.then(step, step);
    this.#chain = next.catch(() => {});
    return next;
  }

  register(): Promise<void> {
    const transport = deferred();
    this.#transport = transport;
    return this.#serial(async () => {
      this.#d.log("[Audio IPC] registering ordered PCM transport");
      this.#ready = false;
      this.#closeWorker();
      this.#failedRegistration = undefined;
      this.#processor = new PcmBatchProcessor();
      this.#acks.clear();
      this.#firstDecoded.clear();
      const kept: unknown[] = [];
      let id: number | undefined;
      const channel = this.#d.makeChannel();
      channel.onmessage = (message) => {
        if (Array.isArray(message) && !this.#fallbackReported) {
          this.#fallbackReported = true;
          this.#frontendEvent("ipc_fallback_detected", "none", { reason: "audio_channel" });
        }
        if (id === undefined) kept.push(message);
        else if (id === this.#registrationId && this.#ready) this.#process(message, id);
      };
      try {
        const answer = await this.#d.invoke("register_audio_pcm_channel", { channel });
        if (typeof answer !== "number") throw new Error("register_audio_pcm_channel answered no registration id");
        if (!this.#attached) {
          await this.#d.invoke("unregister_audio_pcm_channel", { registrationId: answer }).catch(() => {});
          throw new Error("Ordered audio transport registration was cancelled");
        }
        id = answer;
        this.#registrationId = answer;
        this.#ready = true;
        this.#d.log(`[Audio IPC] ordered PCM transport ready registration=${answer}`);
        transport.resolve();
        for (const message of kept.splice(0))
          if (this.#ready && id === this.#registrationId) this.#process(message, id);
      } catch (error) {
        const e = error instanceof Error ? error : new Error(errorText(error));
        transport.reject(e);
        if (e.message !== "Ordered audio transport registration was cancelled") {
          this.#d.toast(
            "Audio capture could not start safely",
            "The ordered audio channel was unavailable. Restart capture so Brisvale does not build context from incomplete or reordered audio.",
            { id: pcmErrorToastId, duration: 9000, variant: "error", revealHostWindow: true },
          );
        }
        throw e;
      }
    });
  }

  async awaitOrderedTransport(): Promise<void> {
    const transport = this.#transport;
    if (!this.#attached || transport === undefined) throw new Error("Ordered audio transport has not been initialized");
    try {
      await transport.promise;
    } catch {
      await this.register();
    }
  }

  // Every meeting starts on a fresh registration with a fresh sequence check.
  async openAudioBoundary(): Promise<void> {
    if (!this.#attached) throw new Error("Ordered audio transport cannot create a meeting boundary");
    await this.awaitOrderedTransport();
    await this.#reRegister();
  }

  assertOrderedTransportHealthy(): void {
    if (this.#ready && this.#transport?.settled === true && this.#failedRegistration !== this.#registrationId) return;
    throw this.#lastFailure ?? new Error("Ordered audio transport is not healthy");
  }

  #lastFailure: Error | undefined;

  async #reRegister(): Promise<void> {
    const old = this.#registrationId;
    this.#ready = false;
    if (old !== undefined) {
      await this.#serial(() => this.#d.invoke("unregister_audio_pcm_channel", { registrationId: old })).catch(
        (e: unknown) => this.#d.log("[Audio IPC] unregister failed", e),
      );
    }
    await this.register();
  }

  // ---- batches ----

  #process(message: unknown, registrationId: number): void {
    let bytes: Uint8Array;
    if (message instanceof ArrayBuffer) bytes = new Uint8Array(message);
    else if (ArrayBuffer.isView(message))
      bytes = new Uint8Array(message.buffer.slice(message.byteOffset, message.byteOffset + message.byteLength));
    else if (Array.isArray(message)) bytes = Uint8Array.from(message as number[]);
    else {
      const type = message === null ? "null" : typeof message === "object" ? message.constructor.name : typeof message;
      this.#fail(`Unsupported binary audio payload type ${type}`);
      return;
    }
    const worker = this.#d.meeting.client() !== undefined ? this.#workerClient() : undefined;
    if (worker !== undefined) {
      try {
        worker.post(bytes);
      } catch (error) {
        this.#fail(errorText(error));
      }
      return;
    }
    let batch;
    try {
      batch = this.#processor.process(bytes);
    } catch (error) {
      this.#fail(errorText(error));
      return;
    }
    this.#noteBatch();
    for (const frame of batch.frames) this.#handOn(frame);
    this.#acks.queue(registrationId, batch.lastSequence);
    for (const frame of batch.frames) this.#applyMetadata(frame);
  }

  #workerClient(): AudioIngestWorkerClient | undefined {
    if (this.#worker !== undefined && !this.#worker.closed) return this.#worker;
    if (this.#workerUnavailable || this.#d.createWorker === undefined) return undefined;
    try {
      const registrationId = this.#registrationId;
      this.#worker = new AudioIngestWorkerClient(
        this.#d.createWorker(),
        {
          onProcessed: (reply) => this.#onWorkerReply(reply, registrationId),
          onFailure: (message) => {
            if (registrationId === this.#registrationId) this.#fail(message);
          },
        },
        () => this.#d.clock.now(),
      );
      this.#d.log("[Audio IPC] PCM decoding and STT framing moved to audio worker");
      return this.#worker;
    } catch (error) {
      this.#workerUnavailable = true;
      this.#d.log(`[Audio IPC] audio worker unavailable; using main-thread fallback: ${errorText(error)}`);
      return undefined;
    }
  }

  #onWorkerReply(reply: ProcessedReply, registrationId: number | undefined): void {
    if (!this.#ready || registrationId !== this.#registrationId || registrationId === undefined) return;
    const arrived = this.#d.clock.now();
    this.#noteBatch();
    for (const frame of reply.batch.frames) this.#toStt(frame.source, frame.sttFrames, frame);
    const handedOff = this.#d.clock.now();
    this.#acks.queue(registrationId, reply.batch.lastSequence);
    for (const frame of reply.batch.frames) this.#applyMetadata(frame);
    const end = this.#d.clock.now();
    const t = reply.telemetry;
    const fields = {
      batchId: t.batchId,
      queueWaitMs: t.startedAt - t.postedAt,
      workerProcessingMs: t.completedAt - t.startedAt,
      workerCallbackDelayMs: arrived - t.completedAt,
      sttHandoffMs: handedOff - arrived,
      metadataMs: end - handedOff,
      totalPipelineMs: end - t.postedAt,
      frames: t.frameCount,
      samples: t.sampleCount,
    };
    const pressure =
      fields.queueWaitMs >= 100 ||
      fields.workerProcessingMs >= 20 ||
      fields.workerCallbackDelayMs >= 100 ||
      fields.sttHandoffMs >= 20 ||
      fields.metadataMs >= 20;
    if (pressure || end - this.#lastHeartbeat >= heartbeatEveryMs) {
      if (!pressure) this.#lastHeartbeat = end;
      this.#diag(
        "log_audio_thread_health_event",
        threadHealthArgs(pressure ? "pressure" : "heartbeat", "none", fields),
      );
    }
  }

  // A frame the back end sent as JSON before any channel was registered: microphone bytes
  // ("data", little-endian pairs) or system-audio samples, handled like a decoded frame.
  #onJsonChunk(source: AudioSource, payload: unknown): void {
    if (typeof payload !== "object" || payload === null) return;
    const p = payload as Record<string, unknown>;
    let pcm: Int16Array;
    if (source === "mic") {
      if (!Array.isArray(p.data)) return;
      const bytes = p.data as number[];
      pcm = new Int16Array(bytes.length >> 1);
      for (let i = 0; i < pcm.length; i++) {
        const value = ((bytes[2 * i] ?? 0) & 0xff) | (((bytes[2 * i + 1] ?? 0) & 0xff) << 8);
        pcm[i] = value >= 0x8000 ? value - 0x10000 : value;
      }
    } else {
      if (!Array.isArray(p.samples)) return;
      pcm = Int16Array.from(p.samples as number[], (x) => (x > 32767 ? 32767 : x < -32768 ? -32768 : x));
    }
    if (pcm.length === 0) return;
    const timestamp = typeof p.timestamp === "number" ? p.timestamp : this.#d.clock.now();
    const isSpeech = typeof p.is_speech === "boolean" ? p.is_speech : null;
    const record: BatchFrameRecord = {
      source,
      sequence: 0,
      timestamp,
      isSpeech,
      vpio: p.vpio === true,
      capturePath: typeof p.capture_path === "string" ? p.capture_path : "",
      echoCancelled: p.echo_cancelled === true,
      degraded: p.degraded === true,
      sampleCount: pcm.length,
      ...levelsOf(pcm),
      sttFrames: toSttFrames(source, pcm, isSpeech === true, timestamp),
    };
    this.#noteBatch();
    this.#toStt(source, record.sttFrames, record);
    this.#applyMetadata(record);
  }

  #noteBatch(): void {
    const now = this.#d.clock.now();
    if (this.#lastBatchAt !== undefined && now - this.#lastBatchAt > firstDecodedResetMs) this.#firstDecoded.clear();
    this.#lastBatchAt = now;
  }

  // Page-thread path: the processor already framed the samples.
  #handOn(frame: BatchFrameRecord): void {
    this.#toStt(frame.source, frame.sttFrames, frame);
  }

  #audible(frame: BatchFrameRecord): boolean {
    if (frame.isSpeech === true) return true;
    if (frame.source === "mic") return frame.rms / 32768 >= 0.003 || frame.peak / 32768 >= 0.015;
    return frame.peak > 300;
  }

  #toStt(source: AudioSource, frames: SttFrame[], frame: BatchFrameRecord): void {
    const now = this.#d.clock.now();
    this.activity.lastFrame[source] = now;
    if (this.#audible(frame)) this.activity.lastAudible[source] = now;
    if (this.#paused) {
      this.#droppedChunks[source]++;
      if (source === "mic" && frame.isSpeech === true) this.#pausedSpeech(frame.sampleCount);
      return;
    }
    const client = this.#d.meeting.client();
    if (client === undefined) {
      if (this.#d.meeting.isCapturing()) this.#d.meeting.ensureClient();
      return;
    }
    for (const f of frames) client.enqueueSourcePcmFrame(f.pcm, f.source, f.isSpeech, f.timestamp);
  }

  #applyMetadata(frame: BatchFrameRecord): void {
    if (!this.#firstDecoded.has(frame.source)) {
      this.#firstDecoded.add(frame.source);
      this.#diag(
        "log_audio_pipeline_health_event",
        pipelineHealthArgs({
          component: "audio_ipc",
          event: "first_decoded",
          source: frame.source,
          frames: 1,
          ageMs: this.#d.clock.now() - frame.timestamp,
        }),
      );
    }
    if (frame.source !== "mic") return;
    const known = ["raw_cpal", "macos_vpio", "windows_wasapi_aec", "windows_voice_dmo", "aec3_software", "os_aec"];
    let path = frame.capturePath === "" ? (frame.vpio ? "os_aec" : "raw_cpal") : frame.capturePath;
    if (!known.includes(path)) path = "unknown";
    const echo = frame.echoCancelled || frame.vpio || known.slice(1).includes(path);
    const degraded = frame.degraded || !echo;
    if (path !== this.micPath || degraded !== this.micDegraded) {
      this.#d.log(`[Audio IPC] microphone path=${path} degraded=${degraded}`);
    }
    this.micPath = path;
    this.micDegraded = degraded || (this.lost.has("mic") && this.micDegraded);
    if (degraded && !echo && !this.#degradedToastShown && this.#d.meeting.isCapturing()) {
      this.#degradedToastShown = true;
      this.#d.toast(
        "Microphone echo cancellation is not active",
        "Speaker audio may bleed into your mic on this device. Transcription will continue, but headphones or an echo-cancelled input will improve tagging.",
        { id: "mic-capture-degraded-toast", duration: 9000, variant: "error" },
      );
    }
  }

  // ---- failures ----

  #fail(message: string): void {
    const id = this.#registrationId;
    if (id === undefined || this.#failedRegistration === id) return;
    this.#failedRegistration = id;
    const failureCode = classifyIngestFailure(message);
    this.#d.log("[Audio IPC] Binary PCM processing failed:", message);
    this.#diag("log_audio_thread_health_event", threadHealthArgs("failure", failureCode, {}));
    this.#closeWorker();
    this.#d.invoke("disable_audio_pcm_channel", { registrationId: id }).catch((e: unknown) => {
      this.#d.log("[Audio IPC] disable_audio_pcm_channel failed", e);
    });
    this.#failTransport(new Error(message));
    this.#d.toast(
      "Audio capture stopped to protect accuracy",
      "An audio packet boundary was invalid. Restart capture before continuing so transcript evidence remains complete and ordered.",
      { id: pcmErrorToastId, duration: 9000, variant: "error", revealHostWindow: true },
    );
  }

  #failTransport(error: Error): void {
    this.#ready = false;
    this.#lastFailure = error;
    this.#failedRegistration = this.#registrationId;
    this.#transport?.reject(error);
    this.#acks.clear();
    void this.#stopCapture();
    const id = this.#registrationId;
    if (id !== undefined) {
      void this.#serial(() => this.#d.invoke("unregister_audio_pcm_channel", { registrationId: id })).catch(() => {});
    }
    if (this.#d.meeting.isCapturing()) {
      this.#setPaused(true);
      this.#recoveryPaused = true;
    }
  }

  #stopping: Promise<void> | undefined;

  #stopCapture(): Promise<void> {
    this.#ownSpeakerStops++;
    const stopping = Promise.allSettled([
      this.#d.invoke("stop_mic_capture"),
      this.#d.invoke("stop_system_audio_capture"),
    ]).then(() => {});
    this.#stopping = stopping;
    return stopping;
  }

  #onChannelError(payload: unknown): void {
    const p = (payload ?? {}) as Record<string, unknown>;
    if (p.registration_id !== this.#registrationId || this.#registrationId === undefined) return;
    const message = typeof p.message === "string" ? p.message : "Ordered audio channel failed";
    this.#d.log("[Audio IPC] channel error from the back end:", message);
    this.#failTransport(new Error(message));
    const note = !this.#userPaused() && this.#autoResume.schedule() ? autoResumeNote : "";
    this.#d.toast(
      "Audio capture paused to protect accuracy",
      "The ordered audio channel could not keep up. The meeting remains active, but capture is paused to avoid incomplete or reordered transcript content." +
        note,
      {
        id: pcmErrorToastId,
        duration: 9000,
        variant: "error",
        revealHostWindow: true,
        actionLabel: "Resume capture",
        forwardedActionEvent: "request-resume-paused-capture",
      },
    );
  }

  #userPaused(): boolean {
    return this.#paused && !this.#recoveryPaused;
  }

  #onIntegrityError(payload: unknown): void {
    const p = (payload ?? {}) as Record<string, unknown>;
    const source: AudioSource = p.source === "mic" ? "mic" : "speaker";
    const reason = typeof p.reason === "string" ? p.reason : "";
    const message = typeof p.message === "string" ? p.message : undefined;
    if (reason === "device_recovery_timeout" && this.#keepOtherRunning(source, sourceKeptRunningToast(source))) return;
    this.#frontendEvent("source_paused_after_failure", source, { reason });
    this.#failTransport(new Error(message ?? "Native audio capture lost continuity"));
    const text = integrityToast(source, reason, message);
    const note =
      !this.#userPaused() && autoResumeReasons.has(reason) && this.#autoResume.schedule() ? autoResumeNote : "";
    const mic = source === "mic";
    this.#d.toast(text.title, text.description + note, {
      id: integrityToastId,
      duration: mic ? 600_000 : 9000,
      variant: "error",
      revealHostWindow: true,
      actionLabel: mic ? "Retry Device" : "Resume capture",
      forwardedActionEvent: "request-resume-paused-capture",
      ...(mic
        ? { cancelLabel: "Proceed with System Audio Only", forwardedCancelEvent: "request-proceed-without-mic" }
        : {}),
    });
  }

  // The other source keeps the meeting going without `source`; false when it cannot (no
  // meeting, a failure pause, the other source lost or a degraded microphone left).
  #keepOtherRunning(source: AudioSource, text: { title: string; description: string }): boolean {
    if (this.lost.has(source) && this.#d.meeting.isCapturing()) return true;  // told already
    const other: AudioSource = source === "mic" ? "speaker" : "mic";
    const refused =
      !this.#d.meeting.isCapturing() ||
      this.#recoveryPaused ||
      this.lost.has(other) ||
      (other === "mic" && this.micDegraded);
    if (refused) return false;
    this.lost.add(source);
    this.#silentFrames(source);
    if (source === "mic") this.micDegraded = true;
    this.#frontendEvent("source_kept_running", other, {});
    this.#d.toast(text.title, text.description, {
      id: `audio-source-lost-${source}`,
      duration: 600_000,
      variant: "error",
      actionLabel: source === "mic" ? "Retry microphone" : "Retry system audio",
      forwardedActionEvent: source === "mic" ? "request-retry-mic-capture" : "request-retry-system-audio-capture",
    });
    if (source === "speaker") this.#startReturnWatch();
    this.#d.meeting.sourcesChanged?.();
    return true;
  }

  // System-audio capture ended by itself during the meeting (its recovery gave up and
  // told why first, or it could not go on at all): the other people are no longer heard.
  #onCaptureStopped(): void {
    if (this.#ownSpeakerStops > 0) {
      this.#ownSpeakerStops--;
      return;
    }
    if (!this.#d.meeting.isCapturing() || this.#d.meeting.inTransition?.() === true) return;
    // In continuous mode the meeting itself stops and starts system audio per recording.
    const config = this.#d.meeting.vadConfig() as { enabled?: unknown } | null;
    if (config !== null && typeof config === "object" && config.enabled === false) return;
    if (this.#recoveryPaused || this.lost.has("speaker") || this.#retrying.has("speaker")) return;
    this.#d.log("[Audio Recovery] system audio capture ended during the meeting");
    if (this.#keepOtherRunning("speaker", systemAudioStoppedToast)) return;
    this.#frontendEvent("source_paused_after_failure", "speaker", { reason: "stream_ended" });
    this.#failTransport(new Error("System audio capture ended"));
    const text = integrityToast("speaker", "stream_ended", undefined);
    this.#d.toast(text.title, text.description, {
      id: integrityToastId,
      duration: 9000,
      variant: "error",
      revealHostWindow: true,
      actionLabel: "Resume capture",
      forwardedActionEvent: "request-resume-paused-capture",
    });
  }

  // Asks every deviceReturnCheckMs whether the output is back; once it was missing and is
  // there again, system audio is retried.
  #startReturnWatch(): void {
    if (this.#returnWatch !== undefined) return;
    this.#outputSeenMissing = false;
    this.#returnWatch = this.#d.clock.setInterval(() => void this.#checkReturn(), deviceReturnCheckMs);
  }

  #stopReturnWatch(): void {
    if (this.#returnWatch !== undefined) this.#d.clock.clearInterval(this.#returnWatch);
    this.#returnWatch = undefined;
  }

  async #checkReturn(): Promise<void> {
    if (!this.#d.meeting.isCapturing() || !this.lost.has("speaker")) {
      this.#stopReturnWatch();
      return;
    }
    if (this.#retrying.has("speaker")) return;
    const present = await this.#d.invoke("check_system_audio_access").then(
      (answer) => answer === true,
      () => false,
    );
    if (!present) {
      this.#outputSeenMissing = true;
      return;
    }
    if (!this.#outputSeenMissing) return;
    this.#outputSeenMissing = false;
    this.#d.log("[Audio Recovery] the output device is back; restarting system audio");
    await this.retryLostSource("speaker");
  }

  #onOverflow(payload: unknown): void {
    this.#d.log("[Mic Capture] bounded queue restart", payload);
    this.#d.toast(
      "Microphone capture recovered from system load",
      "Brisvale drained accepted microphone audio and restarted capture because processing briefly fell behind.",
      { id: "mic-capture-overflow", duration: 7000 },
    );
  }

  // ---- pausing ----

  // The user's pause switch. A failure pause turns into a resume request instead.
  setUserPaused(paused: boolean): void {
    if (!paused && this.#recoveryPaused) {
      void this.resumePausedCapture().catch(() => {});
      return;
    }
    this.#setPaused(paused);
  }

  #pausedAt: number | undefined;

  #setPaused(paused: boolean): void {
    if (paused === this.#paused) return;
    this.#paused = paused;
    if (paused) {
      if (this.#d.meeting.isCapturing() && this.#d.meeting.client() !== undefined) {
        this.#silentFrames("mic");
        this.#silentFrames("speaker");
      }
      this.#pausedAt = this.#d.clock.now();
      this.#droppedChunks = { mic: 0, speaker: 0 };
      this.#pausedSpeechSamples = 0;
      this.#nudged = false;
      this.#pauseEvent("paused");
    } else {
      this.#pauseEvent("resumed");
      this.#pausedAt = undefined;
    }
  }

  #pauseEvent(state: string): void {
    const status = this.#d.meeting.client()?.getSourceQueueStatus();
    this.#diag("log_capture_pause_event", {
      state,
      capturing: this.#d.meeting.isCapturing(),
      activeSource: status?.activeSource ?? null,
      queuedJobs: status?.queuedJobs ?? 0,
      bufferedFrames: status?.bufferedFrames ?? 0,
      droppedMicChunks: this.#droppedChunks.mic,
      droppedSpeakerChunks: this.#droppedChunks.speaker,
      pausedMs: this.#pausedAt === undefined ? 0 : Math.max(0, Math.round(this.#d.clock.now() - this.#pausedAt)),
    });
  }

  #pausedSpeech(samples: number): void {
    this.#pausedSpeechSamples += samples;
    if (this.#nudged || this.#recoveryPaused || this.#pausedSpeechSamples / 16000 < nudgeAfterSeconds) return;
    this.#nudged = true;
    this.#pauseEvent("speech_while_paused");
    this.#d.toast(
      "You are paused",
      "Your microphone hears you, but nothing is transcribed while the meeting is paused.",
      {
        id: "capture-paused-nudge",
        duration: 7000,
        revealHostWindow: true,
        actionLabel: "Resume",
        onAction: () => this.setUserPaused(false),
      },
    );
  }

  // 16 silent frames so the source's open turn can end.
  #silentFrames(source: AudioSource): void {
    const client = this.#d.meeting.client();
    if (client === undefined) return;
    const now = this.#d.clock.now();
    for (let i = 0; i < silentFrameCount; i++)
      client.enqueueSourcePcmFrame(new ArrayBuffer(sttFrameBytes), source, false, now);
  }

  // ---- resuming ----

  resumePausedCapture(systemAudioOnly = false): Promise<void> {
    if (this.#resuming !== undefined) return this.#resuming;
    if (!this.#d.meeting.isCapturing() || !this.#paused) return Promise.resolve();
    const run = (async () => {
      try {
        await this.#stopping;
        if (!this.#attached) throw new Error("Ordered audio transport is not ready for recovery");
        await this.#reRegister();
        const deviceId = this.#deviceId();
        const vadConfig = this.#d.meeting.vadConfig();
        if (systemAudioOnly) this.micDegraded = true;
        else await this.#d.invoke("start_mic_capture");
        await this.#d.invoke("start_system_audio_capture", { vadConfig, deviceId });
        if (!systemAudioOnly) await this.#d.invoke("wait_mic_first_audio");
        this.assertOrderedTransportHealthy();
        this.#recoveryPaused = false;
        this.#setPaused(false);
        this.#autoResume.noteResumed();
        this.lost.clear();
        this.#stopReturnWatch();
        this.#d.meeting.sourcesChanged?.();
        if (systemAudioOnly) {
          this.#d.toast("Continuing with system audio only", "Your microphone is off for the rest of this meeting.", {
            id: integrityToastId,
          });
        } else this.#d.toast("Audio capture resumed", "Brisvale is capturing audio again.", { id: integrityToastId });
      } catch (error) {
        await this.#stopCapture();
        this.#d.log("[Audio Recovery] Resume failed", error);
        const micFailed = /mic/i.test(errorText(error));
        this.#d.toast(
          "Audio capture is still paused",
          micFailed
            ? "Brisvale could not reconnect to your microphone. Check the connection, then try Retry Device again, or continue on system audio only."
            : "Brisvale could not reconnect to the current audio devices. Check your audio settings, then try Resume capture again.",
          {
            id: integrityToastId,
            variant: "error",
            actionLabel: "Retry Device",
            forwardedActionEvent: "request-resume-paused-capture",
            cancelLabel: "Proceed with System Audio Only",
            forwardedCancelEvent: "request-proceed-without-mic",
          },
        );
        throw error;
      }
    })();
    this.#resuming = run.finally(() => (this.#resuming = undefined));
    return this.#resuming;
  }

  #deviceId(): string | null {
    return captureOutputId(this.#d.meeting.outputDevice() ?? "");
  }

  retryLostSource(source: AudioSource): Promise<void> {
    const running = this.#retrying.get(source);
    if (running !== undefined) return running;
    if (!this.#d.meeting.isCapturing() || !this.lost.has(source)) return Promise.resolve();
    const run = (async () => {
      this.#frontendEvent("source_resume_requested", source, {});
      try {
        if (source === "mic") {
          await this.#d.invoke("start_mic_capture");
          await this.#d.invoke("wait_mic_first_audio");
        } else {
          await this.#d.invoke("start_system_audio_capture", {
            vadConfig: this.#d.meeting.vadConfig(),
            deviceId: this.#deviceId(),
          });
        }
        if (!this.#d.meeting.isCapturing()) {
          if (source === "speaker") this.#ownSpeakerStops++;
          await this.#d.invoke(source === "mic" ? "stop_mic_capture" : "stop_system_audio_capture").catch(() => {});
          return;
        }
        this.lost.delete(source);
        if (source === "mic") this.micDegraded = false;
        if (source === "speaker") this.#stopReturnWatch();
        this.#d.meeting.sourcesChanged?.();
        this.#frontendEvent("source_resume_succeeded", source, {});
        this.#d.toast(
          source === "mic" ? "Microphone reconnected" : "System audio reconnected",
          "Brisvale is capturing it again.",
          {
            id: `audio-source-lost-${source}`,
          },
        );
      } catch {
        this.#frontendEvent("source_resume_failed", source, {});
        if (source === "mic") await this.#d.invoke("stop_mic_capture").catch(() => {});
        this.#d.toast(
          source === "mic" ? "Microphone still unavailable" : "System audio still unavailable",
          source === "mic"
            ? "Brisvale could not open your microphone. Check the connection or the input device in your sound settings, then retry. System audio is still being captured."
            : "Brisvale could not reconnect to the output device. Check the output device in your sound settings, then retry. Your microphone is still being captured.",
          {
            id: `audio-source-lost-${source}`,
            variant: "error",
            actionLabel: source === "mic" ? "Retry microphone" : "Retry system audio",
            forwardedActionEvent: source === "mic" ? "request-retry-mic-capture" : "request-retry-system-audio-capture",
          },
        );
      }
    })();
    const tracked = run.finally(() => this.#retrying.delete(source));
    this.#retrying.set(source, tracked);
    return tracked;
  }

  // ---- helpers ----

  #closeWorker(): void {
    this.#worker?.close();
    this.#worker = undefined;
  }

  #diag(cmd: string, args: Record<string, unknown>): void {
    this.#d.invoke(cmd, args).catch(() => {});
  }

  readonly #limiter = new FrontendEventLimiter();

  #frontendEvent(event: string, source: string, fields: Record<string, unknown>): void {
    if (!this.#limiter.allow(event, source, this.#d.clock.now())) return;
    this.#diag("log_audio_frontend_event", frontendEventArgs(event, source, fields));
  }
}
