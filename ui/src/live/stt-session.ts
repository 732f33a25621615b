// Creating the meeting's speech-to-text client: the meeting session's address and token,
// two lanes by default ("BRISVALE_STT_DUAL_LANE" "0" gives one connection with the turn
// scheduler), the transcript callbacks, and what a failed start does. A creation that
// fails while the meeting captures is tried again on the lane schedule with one toast, not
// once per audio batch; a session without a token fails clearly instead of quietly
// falling back to one connection.
import type { DiarizationTimeline } from "./diarization-timeline";
import { SttLanePair } from "./lane-pair";
import type { MeetingTranscript } from "./meeting-transcript";
import { decideReconnect } from "./reconnect-policy";
import type { QueueClock } from "./send-queue";
import { type OpenSocket, SttStreamClient, type SttReporter } from "./stt-client";
import { TurnScheduler } from "./turn-scheduler";
import type { ToastOptions } from "../shell/toasts";

export const dualLaneKey = "BRISVALE_STT_DUAL_LANE";
const dualLaneBuildDefault = true;

export interface MeetingSession {
  meetingId: string;
  wsUrl: string;
  meetingSessionToken: string;
}

export function readMeetingSession(value: unknown): MeetingSession | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const v = value as Record<string, unknown>;
  const text = (x: unknown) => (typeof x === "string" ? x : undefined);
  const wsUrl = text(v.wsUrl);
  if (wsUrl === undefined) return undefined;
  return { meetingId: text(v.meetingId) ?? "", wsUrl, meetingSessionToken: text(v.meetingSessionToken) ?? "" };
}

export function dualLaneOn(storage: { getItem(key: string): string | null }): boolean {
  const value = storage.getItem(dualLaneKey);
  return value === "1" ? true : value === "0" ? false : dualLaneBuildDefault;
}

export type MeetingSttClient = SttLanePair | SttStreamClient;

export interface SttSessionDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  storage: { getItem(key: string): string | null };
  clock: QueueClock;
  random?: () => number;
  timeline: DiarizationTimeline;
  transcript: MeetingTranscript;
  reporter: SttReporter;
  openSocket?: OpenSocket;
  micDegraded(): boolean;
  isCapturing(): boolean;
  // The session stored at the meeting's start, if any, and where a new one is kept.
  storedSession(): MeetingSession | undefined;
  storeSession(session: MeetingSession): void;
  toast(title: string, description: string, options: ToastOptions): void;
  report(flow: string, code: string, fields: Record<string, string | number>): void;
  setError(text: string | undefined): void;
  setStatus(status: "connecting" | "streaming" | "off"): void;
  log(line: string, detail?: unknown): void;
  // Told when a new client is in place, before it connects (the meeting start waits for it).
  registered?: () => void;
}

export class SttSession {
  readonly #d: SttSessionDeps;
  client: MeetingSttClient | undefined;
  #creating: Promise<void> | undefined;
  #retryTimer: unknown;
  #failures = 0;
  #retryToastShown = false;

  constructor(deps: SttSessionDeps) {
    this.#d = deps;
  }

  isCreating(): boolean {
    return this.#creating !== undefined;
  }

  // Starts creation unless one runs or a retry is already scheduled.
  ensure(): void {
    if (this.#creating !== undefined || this.#retryTimer !== undefined) return;
    void this.create().catch(() => {});
  }

  create(force = false): Promise<void> {
    if (this.#creating !== undefined) return this.#creating;
    const run = this.#create(force).finally(() => (this.#creating = undefined));
    this.#creating = run;
    return run;
  }

  async #create(force: boolean): Promise<void> {
    const existing = this.client;
    if (existing !== undefined) {
      const state = existing.getState();
      if (state === "connecting" && !force) return;
      if (state === "open" && existing.isReady() && !force) return;
      existing.close();
      this.client = undefined;
    }
    this.#d.setStatus("connecting");
    let session = this.#d.storedSession();
    if (session === undefined) {
      try {
        session = readMeetingSession(await this.#d.invoke("start_meeting_session"));
      } catch (error) {
        this.#creationFailed("start_meeting_session failed", error);
        throw error;
      }
      if (session !== undefined) {
        this.#d.storeSession(session);
        this.#d.log(`[STT] meeting session started here (meeting ${session.meetingId})`);
      }
    }
    if (session === undefined || session.wsUrl === "") {
      this.#d.report("stt", "prepare_failed", { reason: "missing_base_url" });
      this.#d.setError("Parakeet requires BASE_URL to be configured");
      this.#d.setStatus("off");
      throw new Error("missing_base_url");
    }
    const dual = dualLaneOn(this.#d.storage);
    if (dual && session.meetingSessionToken === "") {
      this.#d.report("stt", "prepare_failed", { reason: "missing_session_token" });
      this.#d.setError("The meeting session has no transcription token. Stop and start the meeting again.");
      this.#d.setStatus("off");
      throw new Error("missing_session_token");
    }
    const common = {
      baseUrl: session.wsUrl,
      meetingSessionToken: session.meetingSessionToken || undefined,
      timeline: this.#d.timeline,
      reporter: this.#d.reporter,
      clock: this.#d.clock,
      ...(this.#d.random === undefined ? {} : { random: this.#d.random }),
      ...(this.#d.openSocket === undefined ? {} : { openSocket: this.#d.openSocket }),
    };
    const t = this.#d.transcript;
    let client: MeetingSttClient;
    if (dual) {
      const pair = new SttLanePair({
        ...common,
        micDegraded: () => this.#d.micDegraded(),
        toast: (title, description, options) => this.#d.toast(title, description, options),
        report: (code, fields) => this.#d.report("stt", code, fields),
      });
      pair.setCallbacks({
        onPartialTranscript: (text, lane) => t.onPartialTranscript(text, lane),
        onFinalTranscript: (text, ts, meta, lane) => t.onFinalTranscript(text, ts, meta, lane),
        onPartialCleared: (lane) => t.onPartialCleared(lane),
        onError: (error) => this.#onError(error),
        onClose: () => this.#d.setStatus("off"),
      });
      client = pair;
    } else {
      const single = new SttStreamClient({
        ...common,
        createQueue: (host) => new TurnScheduler({ host, epoch: () => this.#d.timeline.epoch, clock: this.#d.clock }),
      });
      single.setCallbacks({
        onPartialTranscript: (text) => t.onPartialTranscript(text),
        onFinalTranscript: (text, ts, meta) => t.onFinalTranscript(text, ts, meta),
        onError: (error) => this.#onError(error),
        onClose: () => this.#d.setStatus("off"),
      });
      client = single;
    }
    this.client = client;
    this.#d.registered?.();
    try {
      await client.connect();
      this.#failures = 0;
      this.#retryToastShown = false;
      this.#d.setStatus("streaming");
    } catch (error) {
      if (this.#d.isCapturing() && this.client === client && client.retryAfterInitialConnectFailure()) {
        this.#d.toast(
          "Transcription is reconnecting",
          "Couldn't reach the transcription service. Retrying; audio is kept meanwhile.",
          {
            id: "stt-connect-retry",
            duration: 8000,
            recordInBell: true,
          },
        );
        return;
      }
      client.close();
      if (this.client === client) this.client = undefined;
      this.#d.report("stt", "start_failed", {});
      this.#d.setError(`Failed to start STT streaming: ${error instanceof Error ? error.message : String(error)}`);
      this.#d.setStatus("off");
      throw error;
    }
  }

  // A creation that could not even reach the service: try again on the lane schedule.
  #creationFailed(what: string, error: unknown): void {
    this.#d.log(`[STT] ${what}`, error);
    this.#d.setStatus("off");
    if (!this.#d.isCapturing()) return;
    const decision = decideReconnect("lane", 1006, "create_failed", this.#failures, this.#d.random ?? Math.random);
    if (decision.kind !== "retry") return;
    this.#failures = decision.probe ? 0 : decision.attempt;
    if (!this.#retryToastShown) {
      this.#retryToastShown = true;
      this.#d.toast(
        "Transcription is reconnecting",
        "Couldn't reach the transcription service. Retrying; audio is kept meanwhile.",
        {
          id: "stt-connect-retry",
          duration: 8000,
          recordInBell: true,
        },
      );
    }
    this.#retryTimer = this.#d.clock.setTimeout(() => {
      this.#retryTimer = undefined;
      if (this.#d.isCapturing()) this.ensure();
    }, decision.delayMs);
  }

  #onError(error: Error): void {
    this.#d.log("[STT] error", error.message);
    const client = this.client;
    if (client === undefined || client.getState() === "closed") {
      this.#d.setStatus("off");
      if (client !== undefined) this.#d.setError(`Deepgram error: ${error.message}`);
    }
  }

  async stop(budgetMs?: number): Promise<void> {
    if (this.#retryTimer !== undefined) this.#d.clock.clearTimeout(this.#retryTimer);
    this.#retryTimer = undefined;
    const client = this.client;
    this.client = undefined;
    if (client !== undefined) await client.flushAndDrain(budgetMs);
    this.#d.setStatus("off");
  }
}
