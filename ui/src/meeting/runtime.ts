// The assist bar window's live meeting, put together from the window's services: the
// audio intake, the speech-to-text client, the transcript, the meeting controller and the
// remote requests, and the events that drive them. One per window; `attach` installs the
// listeners and `detach` removes them again when the meeting view goes away.
import { Channel } from "../bridge";
import { createAudioIngestWorker } from "../live/ingest-worker-client";
import { AudioIntake } from "../live/audio-intake";
import { DiarizationTimeline, readTimelinePayload } from "../live/diarization-timeline";
import { MeetingTranscript } from "../live/meeting-transcript";
import { systemClock, type QueueClock } from "../live/send-queue";
import { captureHealthEveryMs, captureHealthLine } from "../live/capture-health";
import { createSttReporter, debugAudioKey } from "../live/stt-reporter";
import { SttSession } from "../live/stt-session";
import { outputKey } from "../audio/devices";
import type { Shell } from "../shell/shell";
import { shortcutHandlers } from "../shortcuts";
import { speakerServices, verificationEnabled, verificationSwitchKey } from "../speakers";
import { summarizeAtStop, type StoppedMeeting } from "../summary/at-stop";
import { problemLine } from "../shell/window-services";
import { MeetingController } from "./controller";
import { RemoteRequests } from "./remote-requests";

export const ragEnabledKey = "rag_enabled";
const audibleActivityEveryMs = 15_000;
const audibleCheckEveryMs = 1000;

const continuousEvents = [
  "recording-progress",
  "continuous-recording-start",
  "continuous-recording-stopped",
  "audio-encoding-error",
  "speech-discarded",
];

export interface MeetingRuntime {
  controller: MeetingController;
  transcript: MeetingTranscript;
  intake: AudioIntake;
  attach(): () => void;
  // For the asking screens: whether someone is speaking right now.
  speechReadiness(): "unknown" | "speech_active" | "confirmed_silent";
}

export interface RuntimeOptions {
  clock?: QueueClock;
  outputDevice?: () => string | null;
}

const runtimes = new WeakMap<Shell, MeetingRuntime>();

export function meetingRuntime(shell: Shell, options: RuntimeOptions = {}): MeetingRuntime {
  let runtime = runtimes.get(shell);
  if (runtime === undefined) {
    runtime = createMeetingRuntime(shell, options);
    runtimes.set(shell, runtime);
  }
  return runtime;
}

function createMeetingRuntime(shell: Shell, options: RuntimeOptions): MeetingRuntime {
  const clock = options.clock ?? systemClock;
  const { bridge, invoke, toaster } = shell;
  const log = (line: string, detail?: unknown) =>
    detail === undefined ? console.info(line) : console.info(line, detail);
  const devLog = (line: string) => void invoke("dev_log", { line }).catch(() => {});
  const report = (flow: string, code: string, fields: Record<string, string | number>) =>
    devLog(problemLine(flow, code, fields));
  const toast = (title: string, description: string, o: Parameters<typeof toaster.show>[2]) =>
    void toaster.show(title, description, o);
  const emit = (event: string, payload: unknown) =>
    void bridge.emit(event, payload).catch((e: unknown) => log(`[Meeting] emit ${event} failed`, e));
  const emitTo = (label: string, event: string, payload: unknown) =>
    void bridge
      .emitTo(label as Parameters<typeof bridge.emitTo>[0], event, payload)
      .catch((e: unknown) => log(`[Meeting] emit ${event} to ${label} failed`, e));
  const storage = window.localStorage;
  const outputDevice = options.outputDevice ?? (() => storage.getItem(outputKey));
  let ragReady = false;

  const timeline = new DiarizationTimeline();
  let registered: () => void = () => {};
  // eslint-disable-next-line prefer-const
  let controller: MeetingController;
  const transcript = new MeetingTranscript({
    clock,
    uuid: () => crypto.randomUUID(),
    timeline,
    card: () => controller.card,
    invoke,
    devLog,
    log,
    onFinalLine: (entry) => controller.finalLine(entry),
    onChange: () => controller.changed(),
  });
  const session: SttSession = new SttSession({
    invoke,
    storage,
    clock,
    timeline,
    transcript,
    reporter: createSttReporter({
      invoke,
      storage,
      clock,
      toast,
      report,
      milestone: (name) => controller.startup.milestone(name),
    }),
    micDegraded: (): boolean => intake.micDegraded,
    isCapturing: () => controller.capturing,
    storedSession: () => controller.session,
    storeSession: (s) => {
      controller.session = s;
    },
    toast,
    report,
    setError: (text) => {
      controller.error = text;
      controller.changed();
    },
    setStatus: (status) => controller.setConnecting(status === "connecting"),
    log,
    registered: () => registered(),
  });
  const intake: AudioIntake = new AudioIntake({
    invoke,
    listen: (event, handler) => Promise.resolve(bridge.subscribe(event, (e) => handler(e.payload))),
    makeChannel: () => new Channel(),
    createWorker: createAudioIngestWorker,
    toast,
    devLog,
    log,
    clock,
    meeting: {
      isCapturing: () => controller.capturing,
      client: (): SttSession["client"] => session.client,
      ensureClient: () => session.ensure(),
      vadConfig: () => controller.vadConfig,
      outputDevice,
      inTransition: () => controller.inTransition,
      sourcesChanged: () => controller.changed(),
    },
  });
  controller = new MeetingController({
    clock,
    random: Math.random,
    invoke,
    emit,
    emitTo,
    windowEvent: (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail })),
    storage,
    toast,
    dismissToast: (id) => toaster.dismiss(id),
    log,
    devLog,
    report,
    intake,
    stt: {
      create: () => {
        const registration = new Promise<void>((resolve) => (registered = resolve));
        const creation = session.create();
        return { creation, registered: registration };
      },
      hasClient: () => session.client !== undefined,
      drain: (budgetMs) => session.stop(budgetMs),
      close: () => {
        const client = session.client;
        session.client = undefined;
        client?.close();
        void session.stop();
      },
    },
    transcript,
    outputDevice,
    summarize: (lines, card) => {
      devLog(`[Summary] meeting ${card.id} stopped with ${lines.length} lines`);
      // The live facts are read now: the stop clears them right after this call.
      const meeting: StoppedMeeting = {
        card: { ...card, messages: card.messages.map((m) => ({ ...m })) },
        lines,
        invitees: [...controller.invitees],
        clusterNames: { ...speakerServices(shell).identity.clusterNames() },
      };
      if (controller.verifiedSpeaker !== undefined) meeting.verifiedSpeakerName = controller.verifiedSpeaker.name;
      if (controller.attendeeIdentity !== undefined) meeting.attendeeIdentity = controller.attendeeIdentity;
      if (controller.calendarTitle !== undefined) meeting.calendarTitle = controller.calendarTitle;
      const sleep = (ms: number) => new Promise<void>((resolve) => clock.setTimeout(resolve, ms));
      summarizeAtStop({ invoke, emit, emitTo, toast, sleep, now: () => clock.now(), log }, meeting).catch(
        (e: unknown) => log("[Summary] the summary at the meeting's stop failed", e),
      );
    },
    abortRequests: () => {},
    retrievalReady: () => ragReady && storage.getItem(ragEnabledKey) !== "false",
    verificationOn: () => verificationEnabled(storage.getItem(verificationSwitchKey)),
    platform: shell.platform,
  });
  const remote = new RemoteRequests({
    clock,
    label: shell.label,
    invoke,
    emit,
    emitTo,
    isVisible: () => Promise.resolve(document.visibilityState === "visible"),
    collapse: () => window.dispatchEvent(new CustomEvent("assist-panel-collapse")),
    log,
    meeting: controller,
  });

  const attach = () => {
    const stops: (() => void)[] = [];
    const on = (event: string, handler: (payload: unknown) => void) =>
      stops.push(bridge.subscribe(event, (e) => handler(e.payload)));
    const onWindow = (event: string, handler: (detail: unknown) => void) => {
      const listener = (e: Event) => handler((e as CustomEvent).detail);
      window.addEventListener(event, listener);
      stops.push(() => window.removeEventListener(event, listener));
    };
    // Only the assist bar window ("index" in development) owns the meeting.
    if (shell.label !== "main" && shell.label !== "index") {
      on("request-start-capture", () => log("[Remote] Ignoring event: current window is not a recognized main window"));
      return () => {
        for (const stop of stops.splice(0)) stop();
      };
    }
    on("query-meeting-state", () => controller.answerQuery());
    on("mcp:request-stop", () => window.dispatchEvent(new CustomEvent("request-stop-meeting")));
    on("mcp:set-paused", (p) => {
      const paused = (p as { paused?: unknown } | null)?.paused;
      if (typeof paused === "boolean") controller.setPaused(paused);
    });
    on("request-stop-capture", () => window.dispatchEvent(new CustomEvent("request-stop-meeting")));
    on("request-start-capture", (p) => void remote.onStartRequest(p));
    on("request-resume-session", (p) => void remote.onResumeSession(p));
    stops.push(
      shortcutHandlers(shell).registerStartMeeting(() => {
        if (controller.capturing) void controller.stopCapture("toggle-system-audio");
        else void controller.startCapture({ autoStartRecording: true });
      }),
    );
    on("meeting-joined", (p) => controller.meetingJoined(p));
    on("diarization-timeline", (p) => {
      const segment = readTimelinePayload(p, timeline.epoch);
      if (segment === undefined) return;
      if ((p as { revision?: unknown }).revision != null) log("[Diarization] revision ", p);
      timeline.add(segment);
    });
    on("meeting-idle-continue", () => controller.idleWatch.reset());
    on("meeting-idle-end-meeting", () => {
      emitTo("summary", "meeting-idle-dismiss", {});
      void controller.stopCapture("meeting-idle-end-meeting");
    });
    for (const event of continuousEvents) on(event, (p) => controller.continuousEvent(event, p));
    onWindow("request-stop-meeting", () => {
      log("[useSystemAudio] request-stop-meeting received → stopCapture");
      void controller.stopCapture("request-stop-meeting");
    });
    onWindow("meeting-activity", () => controller.idleWatch.activity());
    onWindow("focus", () => void remote.pollPending());
    // Audible captured audio counts as meeting activity, at most every 15 s per source.
    const audibleSent = { mic: 0, speaker: 0 };
    const audibleTimer = clock.setInterval(() => {
      if (!controller.capturing) return;
      for (const source of ["mic", "speaker"] as const) {
        const heard = intake.activity.lastAudible[source];
        if (heard > audibleSent[source] && clock.now() - audibleSent[source] >= audibleActivityEveryMs) {
          audibleSent[source] = clock.now();
          window.dispatchEvent(new CustomEvent("meeting-activity", { detail: `captured-audio:${source}` }));
        }
      }
    }, audibleCheckEveryMs);
    stops.push(() => clock.clearInterval(audibleTimer));
    const healthTimer = clock.setInterval(() => {
      if (!controller.capturing || storage.getItem(debugAudioKey) !== "1") return;
      devLog(
        captureHealthLine({
          now: clock.now(),
          micPath: intake.micPath,
          micDegraded: intake.micDegraded,
          lastAudible: intake.activity.lastAudible,
          client: session.client,
        }),
      );
    }, captureHealthEveryMs);
    stops.push(() => clock.clearInterval(healthTimer));
    stops.push(linkSpeakers(shell, controller));
    void intake.attach();
    invoke("init_rag")
      .then(() => (ragReady = true))
      .catch((e: unknown) => log("[RAG] init_rag failed", e));
    remote.start();
    return () => {
      for (const stop of stops.splice(0)) stop();
      remote.tearDown();
      void intake.detach();
    };
  };

  return {
    controller,
    transcript,
    intake,
    attach,
    speechReadiness: () => controller.speechReadiness(intake.activity),
  };
}

// Keeps the speaker-identity services in step with the meeting: a capture session per
// meeting (with the resumed card's stored names), the transcript lines for name
// inference, and the verified speaker handed to the summary window.
function linkSpeakers(shell: Shell, controller: MeetingController): () => void {
  const { identity, verified } = speakerServices(shell);
  let capturing = false;
  let lines = -1;
  let speakerKey = "";
  const sync = () => {
    const view = controller.view();
    const cardId = controller.card?.id;
    if (view.capturing !== capturing) {
      capturing = view.capturing;
      if (capturing) {
        void identity.beginCaptureSession(controller.resumeCard);
        if (controller.resumeCard === undefined) verified.clear();
      } else identity.endCapture();
      verified.setMeeting({ capturing, conversationId: cardId });
      lines = -1;
    }
    if (capturing && controller.history.length !== lines) {
      lines = controller.history.length;
      identity.setTranscript(controller.history.filter((e) => e.isResumeDivider !== true));
    }
    const speaker = controller.verifiedSpeaker;
    const key = speaker === undefined ? "" : `${speaker.id}\n${speaker.name}`;
    if (key !== speakerKey) {
      speakerKey = key;
      verified.setSpeaker(speaker);
    }
  };
  return controller.subscribe(sync);
}
