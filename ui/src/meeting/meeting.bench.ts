// Speed of the meeting's own work (run by tools/bench.sh through `vitest bench`): the
// interface's share of a start, capture_requested to capture_ready with every command
// answering at once (the budget for the whole start is 800 ms without the first-audio
// wait), and one save of a three-hour meeting's 4000 lines.
import { bench, describe } from "vitest";
import { DiarizationTimeline } from "../live/diarization-timeline";
import { MeetingTranscript } from "../live/meeting-transcript";
import { systemClock } from "../live/send-queue";
import { MeetingController } from "./controller";
import { TranscriptSaver } from "./transcript-saver";

const answers: Record<string, unknown> = {
  check_microphone_access: { status: "allowed" },
  check_stt_health: { ok: true, reason: null },
  check_system_audio_access: true,
  start_meeting_session: { meetingId: "m", wsUrl: "ws://127.0.0.1:9/s", meetingSessionToken: "t" },
};

function controller(): MeetingController {
  const timeline = new DiarizationTimeline();
  // eslint-disable-next-line prefer-const
  let c: MeetingController;
  const transcript: MeetingTranscript = new MeetingTranscript({
    clock: systemClock,
    uuid: () => crypto.randomUUID(),
    timeline,
    card: () => c.card,
    invoke: () => Promise.resolve(1),
    devLog: () => {},
    log: () => {},
    onFinalLine: () => {},
    onChange: () => {},
  });
  c = new MeetingController({
    clock: systemClock,
    random: Math.random,
    invoke: (cmd) => Promise.resolve(answers[cmd] ?? null),
    emit: () => {},
    emitTo: () => {},
    windowEvent: () => {},
    storage: { getItem: () => null, setItem: () => {} },
    toast: () => {},
    dismissToast: () => {},
    log: () => {},
    devLog: () => {},
    report: () => {},
    intake: {
      openAudioBoundary: () => Promise.resolve(),
      assertOrderedTransportHealthy: () => {},
      setUserPaused: () => {},
      isRecoveryPaused: () => false,
      micDegraded: false,
      systemAudioLost: () => false,
    },
    stt: {
      create: () => ({ creation: Promise.resolve(), registered: Promise.resolve() }),
      hasClient: () => true,
      drain: () => Promise.resolve(),
      close: () => {},
    },
    transcript,
    outputDevice: () => null,
    summarize: () => {},
    abortRequests: () => {},
    retrievalReady: () => false,
    verificationOn: () => false,
    platform: "linux",
  });
  return c;
}

describe("meeting", () => {
  bench("start to capture_ready, commands answering at once", async () => {
    const c = controller();
    await c.startCapture({ autoStartRecording: true });
  });

  const lines = Array.from({ length: 4000 }, (_, i) => ({
    id: crypto.randomUUID(),
    text: `[R${(i % 3) + 1}] line ${i} of a long meeting about the roadmap and the release dates`,
    timestamp: 1_700_000_000_000 + i * 2700,
  }));
  bench("one save of 4000 lines", async () => {
    const saver = new TranscriptSaver({
      clock: systemClock,
      invoke: () => Promise.resolve(null),
      card: () => ({ id: "c", title: "t", createdAt: 1, updatedAt: 2, meetingId: "m" }),
      history: () => lines,
      showWarning: () => {},
      dismissWarning: () => {},
      log: () => {},
    });
    saver.noteChange();
    await saver.save();
    saver.reset();
  });
});
