// The live-transcription end-to-end page: the interface's audio intake (the ordered PCM
// channel, the audio-ingest worker and the acknowledgements), its speech-to-text session
// (the lane pair on the meeting session's address) and its transcript, joined as the
// meeting runtime joins them, over the WebSocket test transport against the
// application's command table in live_transcription_tier3_host. run.mjs calls
// window.__live.start, plays the conversation through the host, then reads the lines
// and stops.
import { Channel, invoke, listen } from "../../../ui/src/bridge";
import { AudioIntake } from "../../../ui/src/live/audio-intake";
import { DiarizationTimeline } from "../../../ui/src/live/diarization-timeline";
import { createAudioIngestWorker } from "../../../ui/src/live/ingest-worker-client";
import { type MeetingCard, MeetingTranscript } from "../../../ui/src/live/meeting-transcript";
import { systemClock } from "../../../ui/src/live/send-queue";
import { createSttReporter } from "../../../ui/src/live/stt-reporter";
import { type MeetingSession, SttSession } from "../../../ui/src/live/stt-session";
import { readVadConfig } from "../../../ui/src/meeting/vad-config";
import { type Check, checkList, transportReady, waitFor } from "../../support/e2e/page-kit";

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

// What went wrong on the way, for the driver's checks.
const problems = {
  toasts: [] as { title: string; description: string }[],
  failedCalls: [] as { cmd: string; error: string }[],
  sessionErrors: [] as string[],
};

// Every call goes to the application's table; each refusal is kept (also of the
// diagnostic commands, whose failures the interface ignores).
const call = (cmd: string, args?: Record<string, unknown>): Promise<unknown> =>
  invoke(cmd, args).catch((error: unknown) => {
    problems.failedCalls.push({ cmd, error: errorText(error) });
    throw error;
  });

const clock = systemClock;
const storage = window.localStorage;
const log = (line: string, detail?: unknown) => console.info(line, detail ?? "");
const devLog = (line: string) => void call("dev_log", { line }).catch(() => {});
const report = (flow: string, code: string, fields: Record<string, string | number>) =>
  devLog(`[Problem] flow=${flow} code=${code} ${JSON.stringify(fields)}`);
const toast = (title: string, description: string) => void problems.toasts.push({ title, description });

let capturing = false;
let meetingSession: MeetingSession | undefined;
const card: MeetingCard = { id: "tier3-meeting", title: "Meeting", updatedAt: 0, messages: [] };
const timeline = new DiarizationTimeline();
const transcript = new MeetingTranscript({
  clock,
  uuid: () => crypto.randomUUID(),
  timeline,
  card: () => card,
  invoke: call,
  devLog,
  log,
  onFinalLine: () => {},
  onChange: () => {},
});
const session = new SttSession({
  invoke: call,
  storage,
  clock,
  timeline,
  transcript,
  reporter: createSttReporter({ invoke: call, storage, clock, toast, report, milestone: () => {} }),
  micDegraded: () => intake.micDegraded,
  isCapturing: () => capturing,
  storedSession: () => meetingSession,
  storeSession: (s) => (meetingSession = s),
  toast,
  report,
  setError: (text) => {
    if (text !== undefined) problems.sessionErrors.push(text);
  },
  setStatus: () => {},
  log,
});
const vad = readVadConfig(null).config;
const intake: AudioIntake = new AudioIntake({
  invoke: call,
  listen: (event, handler) => listen(event, (e) => handler(e.payload)),
  makeChannel: () => new Channel(),
  createWorker: createAudioIngestWorker,
  toast,
  devLog,
  log,
  clock,
  meeting: {
    isCapturing: () => capturing,
    client: () => session.client,
    ensureClient: () => session.ensure(),
    vadConfig: () => vad,
    outputDevice: () => null,
  },
});

// Registers the channel, opens the meeting session and its lanes, starts system-audio capture.
async function start(): Promise<Check[]> {
  const { checks, check } = checkList();
  await transportReady(check);
  await intake.attach();
  check("the page registers the ordered PCM channel", intake.ready, intake.registrationId);
  transcript.startCaptureSession();
  capturing = true;
  await session.create().catch(() => {});
  check(
    "the meeting session gives the lanes a loopback stand-in address",
    meetingSession !== undefined && meetingSession.wsUrl.startsWith("ws://127.0.0.1:") && session.client !== undefined,
    { wsUrl: meetingSession?.wsUrl, errors: problems.sessionErrors },
  );
  await call("start_system_audio_capture", { vadConfig: vad, deviceId: null }).catch(() => {});
  check("system-audio capture starts", problems.failedCalls.length === 0, problems.failedCalls);
  return checks;
}

// The transcript's lines once `count` have come (or `ms` passed).
async function lines(count: number, ms: number): Promise<string[]> {
  await waitFor(() => transcript.history.length >= count, `${count} lines`, ms).catch(() => {});
  return transcript.history.map((entry) => entry.text);
}

// Stops capture and drains the lanes; the channel stays registered, so the batches
// still on their way are delivered and acknowledged.
async function stopCapture(): Promise<void> {
  capturing = false;
  await call("stop_system_audio_capture").catch(() => {});
  await session.stop(3000);
  transcript.stop();
}

// Lets go of the channel; what went wrong on the way.
async function close(): Promise<typeof problems> {
  await intake.detach();
  return problems;
}

Object.assign(window, { __live: { start, lines, stopCapture, close } });
