// The live meeting of the assist bar window: starting (checks, meeting session,
// speech-to-text client, native capture, in a fixed order, each step cancellable by a
// stop), pausing, stopping (drain, save, summary, session end), resuming a stored
// meeting, and announcing the meeting state to every window. Everything runs on the page
// thread: starts are serialised by the promise in flight, stops by the transition mark.
import { captureOutputId } from "../audio/devices";
import type { MeetingTranscript, TranscriptEntry } from "../live/meeting-transcript";
import type { QueueClock } from "../live/send-queue";
import type { ToastOptions } from "../shell/toasts";
import { localMeetingId, newCardId, resumeDivider } from "./ids";
import { activeDuration, MeetingClock, type MeetingState } from "./meeting-clock";
import {
  alreadyRunningError,
  missingCardError,
  noTranscriptError,
  readStoredCard,
  rememberedSpeakerName,
  restoredEntries,
} from "./resume";
import {
  blockingMicStatuses,
  cancelledError,
  captureFailureCode,
  dbFailureClass,
  dbNotWritableText,
  hexCodeOf,
  micAccessTitle,
  micDegradedCode,
  micMarkerOf,
  sttCheckError,
  sttReasonClass,
  sttUnreachableError,
  withoutMicMarker,
} from "./start-failures";
import { StartupLog } from "./startup-log";
import { TranscriptSaver, type SavedCard, type SavedEntry } from "./transcript-saver";
import { readVadConfig, type VadConfig, vadConfigKey } from "./vad-config";
import { BackendWatch, IdleWatch, idleWarnDelayMs } from "./watches";

export const stopDrainBudgetMs = 2000;
export const endSessionWaitMs = 5000;
export const noMonitorError =
  "No monitor source of the output device was found, so Brisvale cannot hear the other people in the meeting. Check that PulseAudio or PipeWire is running and an output device is selected, then start again.";
export const saveWarningId = "meeting-save-warning";

export interface MeetingCard extends SavedCard {
  meetingId: string | null;
  messages: { id: string; role: "user"; content: string; timestamp: number }[];
}

export interface Session {
  meetingId: string;
  wsUrl: string;
  meetingSessionToken: string;
}

// The audio intake as the meeting uses it (live/audio-intake.ts).
export interface MeetingIntake {
  openAudioBoundary(): Promise<void>;
  assertOrderedTransportHealthy(): void;
  setUserPaused(paused: boolean): void;
  isRecoveryPaused(): boolean;
  micDegraded: boolean;
  // System audio was lost while the microphone goes on.
  systemAudioLost(): boolean;
}

// The speech-to-text client's creation (live/stt-session.ts) as the meeting uses it.
export interface MeetingStt {
  // Starts creating the client; `registered` settles once a client is in place.
  create(): { creation: Promise<void>; registered: Promise<void> };
  hasClient(): boolean;
  drain(budgetMs: number): Promise<void>;
  close(): void;
}

export interface SpeakerState {
  id: string;
  name: string;
}

export interface MeetingDeps {
  clock: QueueClock;
  random: () => number;
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  emit(event: string, payload: unknown): void;
  emitTo(label: string, event: string, payload: unknown): void;
  windowEvent(name: string, detail?: unknown): void;
  storage: { getItem(key: string): string | null; setItem(key: string, value: string): void };
  toast(title: string, description: string, options: ToastOptions): void;
  dismissToast(id: string): void;
  log(line: string, detail?: unknown): void;
  devLog(line: string): void;
  report(flow: string, code: string, fields: Record<string, string | number>): void;
  intake: MeetingIntake;
  stt: MeetingStt;
  transcript: MeetingTranscript;
  outputDevice(): string | null;
  // Starts the summary of the stopped meeting's lines in the background.
  summarize(lines: TranscriptEntry[], card: MeetingCard): void;
  // Aborts an AI request that is running when the meeting stops.
  abortRequests(): void;
  retrievalReady(): boolean;
  verificationOn(): boolean;
  platform: string;
}

export interface StartOptions {
  autoStartRecording?: boolean;
  resumeFromConversationId?: string;
}

export type StartResult = { started: true } | { started: false; reason: string };

class Cancelled extends Error {
  constructor() {
    super(cancelledError);
  }
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

// What the view shows.
export interface MeetingView {
  capturing: boolean;
  starting: boolean;
  connecting: boolean;
  paused: boolean;
  degraded: boolean;
  // The other people are no longer transcribed: only the microphone is.
  speakerLost: boolean;
  stopping: boolean;
  error: string | undefined;
  setupRequired: boolean;
  state: MeetingState;
  continuous: { enabled: boolean; recording: boolean; progress: number; processing: boolean };
}

export class MeetingController {
  readonly #d: MeetingDeps;
  readonly clock = new MeetingClock();
  readonly saver: TranscriptSaver;
  readonly #backendWatch: BackendWatch;
  readonly idleWatch: IdleWatch;
  readonly startup: StartupLog;
  #listeners = new Set<() => void>();
  #version = 0;

  // Capture flags.
  #capturingRef = false;
  #capturing = false;
  #starting = false;
  #startInFlight = false;
  #transition = false;
  #startRun: Promise<StartResult> | undefined;
  #paused = false;
  #connecting = false;
  #stopping = false;
  captureSession = 0;
  #continuous = { enabled: false, recording: false, progress: 0, processing: false };
  error: string | undefined;
  setupRequired = false;
  micPath = "unknown";
  degraded = false;
  vadConfig: VadConfig;

  // The meeting.
  card: MeetingCard | undefined;
  meetingId: string | undefined;
  session: Session | undefined;
  calendarTitle: string | undefined;
  attendeeIdentity: string | undefined;
  invitees: unknown[] = [];
  verifiedSpeaker: SpeakerState | undefined;
  verificationLocked = false;
  #resumeCard: string | undefined;
  #lastTrigger: { trigger: string; at: number } | undefined;

  constructor(deps: MeetingDeps) {
    this.#d = deps;
    this.vadConfig = this.#readVad();
    this.startup = new StartupLog({ clock: deps.clock, invoke: deps.invoke });
    this.saver = new TranscriptSaver({
      clock: deps.clock,
      invoke: (cmd, args) => deps.invoke(cmd, args),
      card: () => this.card,
      history: () => this.history,
      showWarning: () => {
        deps.toast(
          "This meeting is not being saved to your history",
          "Brisvale can't write to its local database right now. The transcript is kept in a recovery file and will be restored automatically once the database is available.",
          { id: saveWarningId, persistent: true, variant: "error", revealHostWindow: true },
        );
      },
      dismissWarning: () => deps.dismissToast(saveWarningId),
      log: (line, detail) => deps.log(line, detail),
    });
    this.#backendWatch = new BackendWatch({
      clock: deps.clock,
      random: deps.random,
      check: () => deps.invoke("check_backend_health"),
      down: () => {
        deps.emit("backend-down", { title: "Backend is down", message: "Try again later" });
        deps.windowEvent("request-stop-meeting");
      },
    });
    this.idleWatch = new IdleWatch({
      clock: deps.clock,
      warn: () => {
        deps.invoke("open_summary_window", { force: true }).catch((e: unknown) => deps.log("[Idle] open failed", e));
        deps.clock.setTimeout(() => deps.emitTo("summary", "meeting-idle-warn", {}), idleWarnDelayMs);
      },
      end: () => {
        deps.emitTo("summary", "meeting-idle-dismiss", {});
        deps.windowEvent("request-stop-meeting");
      },
    });
  }

  get history(): SavedEntry[] {
    return this.#d.transcript.history;
  }

  get capturing(): boolean {
    return this.#capturingRef;
  }

  get inTransition(): boolean {
    return this.#transition;
  }

  get isPaused(): boolean {
    return this.#paused;
  }

  // ---- view ----

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  version(): number {
    return this.#version;
  }

  changed(): void {
    this.#version++;
    for (const listener of [...this.#listeners]) listener();
    this.saver.noteChange();
  }

  view(): MeetingView {
    return {
      capturing: this.#capturing,
      starting: this.#starting,
      connecting: this.#connecting,
      paused: this.#paused,
      degraded: this.degraded,
      speakerLost: this.#d.intake.systemAudioLost(),
      stopping: this.#stopping,
      error: this.error,
      setupRequired: this.setupRequired,
      state: this.clock.state(),
      continuous: { ...this.#continuous },
    };
  }

  setConnecting(connecting: boolean): void {
    if (this.#connecting === connecting) return;
    this.#connecting = connecting;
    this.changed();
  }

  // ---- state ----

  #readVad(): VadConfig {
    const read = readVadConfig(this.#d.storage.getItem(vadConfigKey));
    if (read.writeBack !== undefined) this.#d.storage.setItem(vadConfigKey, read.writeBack);
    return read.config;
  }

  #announce(capturingChanged: boolean): void {
    const d = this.#d;
    d.storage.setItem("assist-bar-meeting-in-progress", String(this.#capturing));
    d.emit("assist_bar_capture_state", this.#capturing);
    const state = this.clock.update(
      {
        capturing: this.#capturing,
        starting: this.#starting,
        paused: this.#paused,
        cardId: this.card?.id ?? null,
      },
      d.clock.now(),
    );
    d.emit("meeting-state-changed", state);
    if (capturingChanged) {
      d.invoke("sync_summary_for_capture", { capturing: this.#capturing }).catch((e: unknown) =>
        d.log("[Meeting] sync_summary_for_capture failed", e),
      );
      if (this.#capturing) {
        this.#backendWatch.start();
        this.idleWatch.start();
      } else {
        this.#backendWatch.stop();
        this.idleWatch.stop();
      }
    }
    this.changed();
  }

  #setFlags(change: { capturing?: boolean; starting?: boolean; paused?: boolean }): void {
    const capturing = change.capturing ?? this.#capturing;
    const starting = change.starting ?? this.#starting;
    const paused = change.paused ?? this.#paused;
    if (capturing === this.#capturing && starting === this.#starting && paused === this.#paused) return;
    const capturingChanged = capturing !== this.#capturing;
    this.#capturing = capturing;
    this.#starting = starting;
    this.#paused = paused;
    this.#announce(capturingChanged);
  }

  // The answer to "query-meeting-state": the current values, unchanged.
  answerQuery(): void {
    this.#d.emit("meeting-state-changed", this.clock.state());
  }

  clearError(): void {
    this.error = undefined;
    this.changed();
  }

  noteTrigger(trigger: string): void {
    this.#lastTrigger = { trigger, at: this.#d.clock.now() };
  }

  #trigger(): string {
    const t = this.#lastTrigger;
    return t !== undefined && this.#d.clock.now() - t.at <= 15_000 ? t.trigger : "manual";
  }

  #softError(title: string, message: string, id: string): void {
    this.error = message;
    this.#d.invoke("show_summary_window", { force: true }).catch(() => {});
    this.#d.emit("summary-soft-error", { title, message, id });
  }

  // ---- starting ----

  startCapture(options: StartOptions = {}): Promise<StartResult> {
    if (this.#startRun !== undefined) return this.#startRun;
    if (this.#startInFlight || this.#transition || this.#capturingRef) {
      this.#d.log("[Start Capture] Ignoring duplicate start request");
      return Promise.resolve({ started: false, reason: "duplicate" });
    }
    const run = this.#start(options).finally(() => (this.#startRun = undefined));
    this.#startRun = run;
    return run;
  }

  async #start(options: StartOptions): Promise<StartResult> {
    const d = this.#d;
    this.#startInFlight = true;
    this.#transition = true;
    this.#setFlags({ starting: true });
    this.startup.begin();
    this.error = undefined;
    this.micPath = "unknown";
    this.degraded = false;
    let reason: string | undefined;
    try {
      reason = await this.#preflight();
      if (reason === undefined) reason = await this.#checkDatabase();
      if (reason === undefined) {
        if (!(await this.#prepareSession(options))) {
          this.startup.milestone("setup_blocked");
          reason = "setup";
          this.#softError("System audio unavailable", noMonitorError, "capture-soft-error");
        } else {
          this.startup.milestone("setup_complete");
          await this.#connectAndCapture(options);
        }
      }
    } catch (error) {
      reason = await this.#startFailed(error);
    }
    if (!this.#capturingRef) this.#endUnusedSession();
    const result: StartResult =
      this.#capturingRef && reason === undefined ? { started: true } : { started: false, reason: reason ?? "failed" };
    d.emit("capture-start-result", result);
    this.#startInFlight = false;
    this.#transition = false;
    this.#setFlags({ starting: false });
    this.changed();
    return result;
  }

  async #preflight(): Promise<string | undefined> {
    const d = this.#d;
    let access: unknown;
    try {
      access = await d.invoke("check_microphone_access");
    } catch (error) {
      d.log("[Start Capture] microphone access check failed; continuing", error);
    }
    const status = (access as { status?: unknown } | null)?.status;
    if (typeof status === "string" && blockingMicStatuses.has(status)) {
      d.report("mic_access", status, {});
      this.#raiseMicDialog(access);
      this.startup.milestone("mic_access_blocked");
      return "mic_blocked";
    }
    let health: unknown;
    try {
      health = await d.invoke("check_stt_health");
    } catch (error) {
      d.report("meeting_start", "stt_health_check_error", { message: errorText(error) });
      this.#softError("Speech-to-text check failed", sttCheckError, "stt-health-check-soft-error");
      this.startup.milestone("preflight_blocked");
      return "stt";
    }
    const h = (health ?? {}) as { ok?: unknown; reason?: unknown };
    if (h.ok !== true) {
      const cls = sttReasonClass(typeof h.reason === "string" ? h.reason : null);
      if (cls !== "auth") d.report("meeting_start", "stt_health_failed", { reason: cls });
      this.#softError("Speech-to-text unavailable", sttUnreachableError, "stt-health-soft-error");
      this.startup.milestone("preflight_blocked");
      return "stt";
    }
    this.startup.milestone("preflight_complete");
    return undefined;
  }

  #raiseMicDialog(check: unknown): void {
    const d = this.#d;
    this.error = micAccessTitle;
    d.invoke("show_summary_window", { force: true }).catch(() => {});
    d.emit("mic-access-required", { check, trigger: this.#trigger() });
  }

  async #checkDatabase(): Promise<string | undefined> {
    const d = this.#d;
    try {
      await d.invoke("db_check_writable");
      return undefined;
    } catch (error) {
      const message = errorText(error);
      this.startup.milestone("db_not_writable");
      d.report("meeting_start", "db_not_writable", { class: dbFailureClass(message) });
      // One notice in the summary window: the soft error and the toast share their id.
      this.#softError("Can't start recording", message, "db-not-writable");
      d.toast("Can't start recording", dbNotWritableText(message), {
        id: "db-not-writable",
        variant: "error",
        persistent: true,
      });
      return "failed";
    }
  }

  #check(): void {
    if (!this.#startInFlight) throw new Cancelled();
  }

  async #stopBoth(): Promise<void> {
    const d = this.#d;
    await d.invoke("stop_system_audio_capture").catch((e: unknown) => d.log("[Capture] stop system audio failed", e));
    await d.invoke("stop_mic_capture").catch((e: unknown) => d.log("[Capture] stop microphone failed", e));
  }

  #boundary: Promise<void> | undefined;

  async #prepareSession(options: StartOptions): Promise<boolean> {
    const d = this.#d;
    const resume = options.resumeFromConversationId;
    if (resume === undefined) {
      this.verifiedSpeaker = undefined;
      this.verificationLocked = false;
    }
    this.#paused = false;
    this.captureSession++;
    d.stt.close();
    await this.#stopBoth();
    if ((await d.invoke("check_system_audio_access")) !== true) {
      this.setupRequired = true;
      return false;
    }
    this.setupRequired = false;
    const boundary = d.intake.openAudioBoundary();
    boundary.catch(() => {});
    this.#boundary = boundary;
    this.vadConfig = this.#readVad();
    this.#continuous = { enabled: !this.vadConfig.enabled, recording: false, progress: 0, processing: false };
    this.#resumeCard = resume;
    const now = d.clock.now();
    // A new meeting starts on an empty transcript; only a resume keeps the restored lines.
    if (resume === undefined) d.transcript.history.length = 0;
    if (resume === undefined || this.card?.id !== resume) {
      this.card = {
        id: newCardId(now, d.random),
        title: this.calendarTitle ?? "",
        messages: [],
        createdAt: 0,
        updatedAt: 0,
        meetingId: null,
      };
    }
    let meetingId: string;
    if (resume !== undefined) {
      meetingId = this.card.id;
      this.session = undefined;
    } else {
      try {
        const answer = (await d.invoke("start_meeting_session")) as Record<string, unknown> | null;
        if (typeof answer?.meetingId !== "string" || answer.meetingId === "")
          throw new Error("start_meeting_session answered no meeting id");
        this.session = {
          meetingId: answer.meetingId,
          wsUrl: typeof answer.wsUrl === "string" ? answer.wsUrl : "",
          meetingSessionToken: typeof answer.meetingSessionToken === "string" ? answer.meetingSessionToken : "",
        };
        meetingId = answer.meetingId;
      } catch (error) {
        d.log("[Meeting] start_meeting_session failed, falling back to local id:", error);
        this.session = undefined;
        meetingId = localMeetingId(d.clock.now(), d.random);
      }
    }
    this.meetingId = meetingId;
    await d
      .invoke("set_diarization_meeting_id", { meetingId: this.card.id })
      .catch((e: unknown) => d.log("[Meeting] set_diarization_meeting_id failed", e));
    d.transcript.startCaptureSession();
    if (resume === undefined) this.card.meetingId = meetingId;
    return true;
  }

  async #connectAndCapture(options: StartOptions): Promise<void> {
    const d = this.#d;
    let captureStarted = false;
    try {
      if (this.#continuous.enabled && options.autoStartRecording === true) this.#continuous.recording = true;
      await this.#boundary;
      this.startup.milestone("pcm_transport_ready");
      this.#check();
      const { creation, registered } = d.stt.create();
      const settled = creation.then(
        () => undefined,
        (e: unknown) => e,
      );
      await Promise.race([settled, registered]);
      this.startup.milestone("stt_client_registered");
      this.#check();
      const deviceId = captureOutputId(d.outputDevice() ?? "");
      this.#capturingRef = true;
      captureStarted = true;
      await d.invoke("start_mic_capture");
      this.startup.milestone("microphone_stream_open", "mic");
      this.#check();
      const args = { vadConfig: this.vadConfig, deviceId };
      try {
        await d.invoke("start_system_audio_capture", args);
      } catch (error) {
        if (!errorText(error).includes("Capture already running") || this.#continuous.enabled) throw error;
        d.log("[Start Capture] capture already running; restarting both captures once");
        await this.#stopBoth();
        this.#check();
        await d.invoke("start_mic_capture");
        this.#check();
        await d.invoke("start_system_audio_capture", args);
      }
      this.#check();
      this.startup.milestone("system_audio_ready", "speaker");
      try {
        await d.invoke("wait_mic_first_audio");
        this.startup.milestone("microphone_pcm_ready", "mic");
        this.degraded = false;
      } catch (error) {
        const message = errorText(error);
        if (micMarkerOf(message) !== undefined) throw error;
        this.degraded = true;
        d.intake.micDegraded = true;
        this.startup.milestone("mic_degraded", "mic");
        d.report("mic_start", micDegradedCode(message), {});
        d.log("[Start Capture] no first microphone audio; continuing on system audio", error);
      }
      this.#check();
      const failure = await settled;
      if (d.stt.hasClient()) this.startup.milestone("stt_socket_ready");
      else d.log("[Start Capture] no speech-to-text client yet; it is created with the first audio", failure);
      this.#check();
      d.intake.assertOrderedTransportHealthy();
      this.#setFlags({ capturing: true });
      this.startup.milestone("capture_ready");
      d.invoke("set_app_icon_visibility", { visible: false }).catch(() => {});
      this.#check();
    } catch (error) {
      d.stt.close();
      if (captureStarted) {
        await this.#stopBoth();
        d.invoke("set_app_icon_visibility", { visible: true }).catch(() => {});
      }
      this.#capturingRef = false;
      this.#continuous.recording = false;
      this.#setFlags({ capturing: false });
      throw error;
    }
  }

  async #startFailed(error: unknown): Promise<string> {
    const d = this.#d;
    const message = errorText(error);
    if (error instanceof Cancelled || message === cancelledError) {
      this.startup.milestone("capture_start_cancelled");
      return "cancelled";
    }
    const marker = micMarkerOf(message);
    const code = captureFailureCode(message);
    if (marker === undefined && code !== undefined) {
      const fields: Record<string, string | number> = { stage: this.startup.last };
      const hex = hexCodeOf(message);
      if (hex !== undefined) fields.hresult = hex;
      d.report("meeting_start", code, fields);
    }
    this.startup.milestone("capture_start_failed");
    d.log("[Start Capture] failed", message);
    if (marker !== undefined) {
      let access: unknown;
      try {
        access = await d.invoke("check_microphone_access");
      } catch {
        access = undefined;
      }
      const status = (access as { status?: unknown } | null)?.status;
      if (typeof status === "string" && blockingMicStatuses.has(status)) {
        this.#raiseMicDialog(access);
        return "mic_failed";
      }
      this.#softError("Microphone error", withoutMicMarker(message), "capture-soft-error");
      return "failed";
    }
    this.#softError(code === "microphone" ? "Microphone error" : "Capture failed", message, "capture-soft-error");
    return "failed";
  }

  // A start that did not become a meeting ends the back-end session it opened, so none
  // is left running on the server.
  #endUnusedSession(): void {
    const d = this.#d;
    const session = this.session;
    this.session = undefined;
    this.meetingId = undefined;
    if (session === undefined || session.meetingId === "") return;
    d.invoke("end_meeting_session", { meetingId: session.meetingId }).catch((e: unknown) =>
      d.log("[Start Capture] end_meeting_session after a failed start failed", e),
    );
  }

  // ---- stopping ----

  async stopCapture(caller = "unknown"): Promise<void> {
    const d = this.#d;
    d.devLog(`[MeetingStop] caller=${caller}`);
    if (this.#transition) {
      if (!this.#startInFlight) return;
      this.#startInFlight = false;
      this.#capturingRef = false;
      await this.#stopBoth();
      d.stt.close();
      await this.#startRun?.catch(() => undefined);
      this.#transition = true;
      try {
        d.stt.close();
        await this.#stopBoth();
      } finally {
        this.#transition = false;
      }
      this.changed();
      return;
    }
    if (!this.#capturingRef && !this.#capturing) return;
    this.#transition = true;
    this.#stopping = true;
    this.#capturingRef = false;
    this.#setFlags({ capturing: false });
    let failure: string | undefined;
    try {
      d.abortRequests();
      await this.#stopBoth();
      await d.stt.drain(stopDrainBudgetMs).catch((e: unknown) => d.log("[MeetingStop] drain failed", e));
      const lines = this.history.map((e) => ({ ...e }));
      await this.saver.flush().catch((e: unknown) => d.log("[MeetingStop] transcript flush failed", e));
      if (this.card !== undefined) d.summarize(lines, { ...this.card });
    } catch (error) {
      failure = `Failed to stop capture: ${errorText(error)}`;
    } finally {
      await this.#cleanup();
      if (failure !== undefined) this.error = failure;
      this.changed();
    }
  }

  async #cleanup(): Promise<void> {
    const d = this.#d;
    d.invoke("set_app_icon_visibility", { visible: true }).catch(() => {});
    this.calendarTitle = undefined;
    d.stt.close();
    const meetingId = this.meetingId;
    if (meetingId !== undefined) {
      this.session = undefined;
      this.meetingId = undefined;
      let timer: unknown;
      const timeout = new Promise<void>((resolve) => {
        timer = d.clock.setTimeout(resolve, endSessionWaitMs);
      });
      const end = d
        .invoke("end_meeting_session", { meetingId })
        .then(() => undefined)
        .catch((e: unknown) => d.log("[MeetingStop] end_meeting_session failed", e));
      await Promise.race([end, timeout]);
      d.clock.clearTimeout(timer);
    }
    this.#continuous = { enabled: false, recording: false, progress: 0, processing: false };
    this.#connecting = false;
    this.verifiedSpeaker = undefined;
    this.verificationLocked = false;
    d.invoke("reset_speaker_audio_buffer").catch(() => {});
    d.transcript.stop();
    const view = d.transcript.view;
    view.liveTranscripts = { mic: "", speaker: "" };
    view.realtimeTranscript = "";
    view.recentPartials = [];
    d.transcript.history.length = 0;
    this.card = undefined;
    this.saver.reset();
    this.error = undefined;
    this.#stopping = false;
    this.#transition = false;
    this.#setFlags({ paused: false });
  }

  // ---- pausing ----

  togglePause(): void {
    if (this.#d.intake.isRecoveryPaused()) {
      this.#d.emit("request-resume-paused-capture", null);
      return;
    }
    const paused = !this.#paused;
    this.#d.intake.setUserPaused(paused);
    this.#setFlags({ paused });
  }

  setPaused(paused: boolean): void {
    if (this.#capturing && paused !== this.#paused) this.togglePause();
  }

  // ---- resuming a stored meeting ----

  async resumeMeetingRecording(cardId: string): Promise<void> {
    const d = this.#d;
    await d.invoke("show_main_window", { alwaysOnTop: true }).catch((e: unknown) => d.log("[Resume] show failed", e));
    d.emit("window-restored", {});
    if (this.#capturingRef) throw new Error(alreadyRunningError);
    const stored = readStoredCard(await d.invoke("db_get_conversation_by_id", { id: cardId }));
    if (stored === undefined) throw new Error(missingCardError);
    const entries = restoredEntries(stored);
    if (entries.length === 0) throw new Error(noTranscriptError);
    const now = d.clock.now();
    const history = d.transcript.history as SavedEntry[];
    history.length = 0;
    history.push(...entries, resumeDivider(now));
    const name = rememberedSpeakerName(stored, entries);
    if (name !== undefined) {
      try {
        const speakers = await d.invoke("get_speakers");
        const list: unknown = Array.isArray(speakers)
          ? speakers
          : (speakers as { speakers?: unknown } | null)?.speakers;
        const found = (Array.isArray(list) ? list : []).find(
          (s: unknown) =>
            typeof s === "object" &&
            s !== null &&
            typeof (s as { name?: unknown }).name === "string" &&
            (s as { name: string }).name.toLowerCase() === name.toLowerCase(),
        ) as { id?: unknown; name: string } | undefined;
        if (found !== undefined) {
          this.verifiedSpeaker = {
            id: typeof found.id === "string" || typeof found.id === "number" ? String(found.id) : "",
            name: found.name,
          };
          this.verificationLocked = true;
        }
      } catch (error) {
        d.log("[Resume] get_speakers failed", error);
      }
    }
    this.card = {
      id: stored.id,
      title: stored.title,
      createdAt: stored.createdAt,
      updatedAt: now,
      meetingId: stored.meetingId,
      messages: [],
    };
    this.saver.noteChange();
    d.invoke("db_increment_resume_count", { conversationId: stored.id }).catch((e: unknown) =>
      d.log("[Resume] db_increment_resume_count failed", e),
    );
    this.clock.carriedOffset = activeDuration(history);
    const result = await this.startCapture({ autoStartRecording: true, resumeFromConversationId: stored.id });
    if (!result.started) {
      this.clock.carriedOffset = 0;
      history.length = 0;
      this.card = undefined;
      this.changed();
      throw new Error(this.error ?? `The meeting could not be resumed (${result.reason}).`);
    }
  }

  // ---- calendar ----

  meetingJoined(payload: unknown): void {
    if (typeof payload !== "object" || payload === null) return;
    const p = payload as { attendees?: unknown; userEmail?: unknown; title?: unknown };
    const attendees = Array.isArray(p.attendees) ? (p.attendees as unknown[]) : [];
    this.invitees = attendees;
    const user = typeof p.userEmail === "string" ? p.userEmail.toLowerCase() : "";
    const other = attendees.find((a) => {
      const email = (a as { email?: unknown } | null)?.email;
      return typeof email === "string" && email.toLowerCase() !== user;
    }) as { email: string; name?: unknown; displayName?: unknown } | undefined;
    if (other !== undefined) {
      const name = typeof other.name === "string" && other.name !== "" ? other.name : undefined;
      this.attendeeIdentity = name ?? other.email;
    }
    if (typeof p.title === "string" && p.title !== "") {
      this.calendarTitle = `${p.title} - Google Calendar`;
      if (this.card !== undefined && this.card.id !== "" && this.card.title === "") {
        this.card.title = this.calendarTitle;
      }
    }
    // The verified speaker and the back end's verification buffer are reset by the
    // speaker hand-off, which hears "meeting-joined" itself.
    this.verifiedSpeaker = undefined;
    this.verificationLocked = false;
    this.changed();
  }

  // ---- lines ----

  // A final line: its line-log write, meeting activity and, when retrieval is ready, its
  // indexing.
  finalLine(entry: TranscriptEntry): void {
    const d = this.#d;
    this.saver.lineShown(entry);
    d.windowEvent("meeting-activity", "final-transcript");
    if (entry.text.trim() === "" || !d.retrievalReady()) return;
    d.invoke("store_conversation_entry", {
      speakerId: this.verifiedSpeaker?.id ?? "unknown-speaker",
      text: entry.text,
      verified: d.verificationOn(),
      meetingId: this.meetingId ?? null,
      entryType: "chat",
      sourceKind: "transcript",
    }).catch((e: unknown) => d.log("[RAG] store_conversation_entry failed", e));
  }

  // ---- continuous mode ----

  continuousEvent(event: string, payload: unknown): void {
    const c = this.#continuous;
    if (event === "recording-progress") c.progress = typeof payload === "number" ? payload : c.progress;
    else if (event === "continuous-recording-start") Object.assign(c, { progress: 0, recording: true });
    else if (event === "continuous-recording-stopped") Object.assign(c, { progress: 0, recording: false });
    else if (event === "audio-encoding-error") {
      this.error = `Failed to process audio: ${String(payload)}`;
      Object.assign(c, { processing: false, recording: false });
    } else if (event === "speech-discarded") this.#d.log("[Continuous] speech discarded", payload);
    this.changed();
  }

  // Enter, Escape and Space in the open assist panel while continuous mode is on.
  async continuousKey(key: "Enter" | "Escape" | "Space", answering: boolean): Promise<void> {
    const d = this.#d;
    const c = this.#continuous;
    if (!c.enabled || c.processing || answering) return;
    if ((key === "Enter" || key === "Space") && !c.recording) {
      try {
        if ((await d.invoke("get_capture_status")) !== true) {
          await d.invoke("start_system_audio_capture", {
            vadConfig: this.vadConfig,
            deviceId: captureOutputId(d.outputDevice() ?? ""),
          });
        }
      } catch (error) {
        if (!errorText(error).includes("Capture already running"))
          this.error = `Failed to start recording: ${errorText(error)}`;
      }
    } else if (key === "Enter" && c.recording) {
      c.processing = true;
      this.changed();
      try {
        await d.invoke("manual_stop_continuous");
      } catch (error) {
        c.processing = false;
        this.error = `Failed to manually stop: ${errorText(error)}`;
      }
    } else if (key === "Escape" && c.recording) {
      try {
        await d.invoke("stop_system_audio_capture");
        await d.invoke("stop_mic_capture");
        c.progress = 0;
      } catch (error) {
        this.error = `Failed to ignore recording: ${errorText(error)}`;
      }
    }
    this.changed();
  }

  // getSpeechReadiness for the asking screens.
  speechReadiness(activity: {
    lastFrame: Record<"mic" | "speaker", number>;
    lastAudible: Record<"mic" | "speaker", number>;
  }): "unknown" | "speech_active" | "confirmed_silent" {
    if (!this.#capturing || this.#paused) return "unknown";
    const now = this.#d.clock.now();
    const within = (t: number) => t > 0 && now - t <= 700;
    if (within(activity.lastAudible.mic) || within(activity.lastAudible.speaker)) return "speech_active";
    if (within(activity.lastFrame.mic) && within(activity.lastFrame.speaker)) return "confirmed_silent";
    return "unknown";
  }

  // startNewConversation: a new empty card and a fresh panel.
  startNewConversation(): void {
    const d = this.#d;
    this.card = {
      id: newCardId(d.clock.now(), d.random),
      title: "",
      messages: [],
      createdAt: 0,
      updatedAt: 0,
      meetingId: null,
    };
    this.error = undefined;
    this.setupRequired = false;
    this.#continuous.processing = false;
    this.verifiedSpeaker = undefined;
    this.verificationLocked = false;
    d.invoke("reset_speaker_audio_buffer").catch(() => {});
    this.changed();
  }

  get resumeCard(): string | undefined {
    return this.#resumeCard;
  }
}
