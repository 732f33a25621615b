import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DiarizationTimeline } from "../live/diarization-timeline";
import { MeetingTranscript } from "../live/meeting-transcript";
import { systemClock } from "../live/send-queue";
import { MeetingController, type MeetingDeps, noMonitorError } from "./controller";

type Answer = unknown;

interface Rig {
  controller: MeetingController;
  calls: { cmd: string; args: Record<string, unknown> | undefined }[];
  emitted: { event: string; payload: unknown }[];
  windowEvents: string[];
  toasts: { title: string; id: string | undefined }[];
  reports: string[];
  summaries: number;
  answers: Map<string, Answer>;
  boundary: { resolve: () => void; reject: (e: Error) => void };
  intake: { paused: boolean | undefined; recoveryPaused: boolean; micDegraded: boolean };
  transcript: MeetingTranscript;
  storage: Map<string, string>;
  results(): unknown[];
  cmds(): string[];
}

const healthy: Record<string, Answer> = {
  check_microphone_access: { status: "allowed" },
  check_stt_health: { ok: true, reason: null },
  db_check_writable: null,
  check_system_audio_access: true,
  start_meeting_session: { meetingId: "m-1", wsUrl: "ws://127.0.0.1:9/api/ai/stt/stream", meetingSessionToken: "t" },
};

function rig(answers: Record<string, Answer> = {}, boundaryOpen = true): Rig {
  const calls: Rig["calls"] = [];
  const emitted: Rig["emitted"] = [];
  const windowEvents: string[] = [];
  const toasts: Rig["toasts"] = [];
  const reports: string[] = [];
  const table = new Map<string, Answer>(Object.entries({ ...healthy, ...answers }));
  const storage = new Map<string, string>();
  let resolveBoundary!: () => void;
  let rejectBoundary!: (e: Error) => void;
  const boundary = new Promise<void>((resolve, reject) => {
    resolveBoundary = resolve;
    rejectBoundary = reject;
  });
  if (boundaryOpen) resolveBoundary();
  const intake = { paused: undefined as boolean | undefined, recoveryPaused: false, micDegraded: false };
  const timeline = new DiarizationTimeline();
  // eslint-disable-next-line prefer-const
  let controller: MeetingController;
  const transcript: MeetingTranscript = new MeetingTranscript({
    clock: systemClock,
    uuid: (): string => `u${transcript.history.length}`,
    timeline,
    card: () => controller.card,
    invoke: () => Promise.resolve(1),
    devLog: () => {},
    log: () => {},
    onFinalLine: (e) => controller.finalLine(e),
    onChange: () => controller.changed(),
  });
  let client = false;
  const r: Rig = {
    calls,
    emitted,
    windowEvents,
    toasts,
    reports,
    summaries: 0,
    answers: table,
    boundary: { resolve: resolveBoundary, reject: rejectBoundary },
    intake,
    transcript,
    storage,
    results: () => emitted.filter((e) => e.event === "capture-start-result").map((e) => e.payload),
    cmds: () => calls.map((c) => c.cmd),
    controller: undefined as unknown as MeetingController,
  };
  const deps: MeetingDeps = {
    clock: systemClock,
    random: () => 0.5,
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      const answer = table.get(cmd);
      try {
        const value = typeof answer === "function" ? (answer as (a: unknown) => unknown)(args) : answer;
        return Promise.resolve(value ?? null);
      } catch (error) {
        return Promise.reject(error instanceof Error ? error.message : String(error));
      }
    },
    emit: (event, payload) => emitted.push({ event, payload }),
    emitTo: (label, event, payload) => emitted.push({ event: `${label}:${event}`, payload }),
    windowEvent: (name) => windowEvents.push(name),
    storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) },
    toast: (title, _d, o) => toasts.push({ title, id: o.id }),
    dismissToast: (id) => toasts.push({ title: "dismissed", id }),
    log: () => {},
    devLog: () => {},
    report: (flow, code) => reports.push(`${flow}/${code}`),
    intake: {
      openAudioBoundary: () => {
        calls.push({ cmd: "(boundary)", args: undefined });
        return boundary;
      },
      assertOrderedTransportHealthy: () => {},
      setUserPaused: (p) => (intake.paused = p),
      isRecoveryPaused: () => intake.recoveryPaused,
      systemAudioLost: () => false,
      get micDegraded() {
        return intake.micDegraded;
      },
      set micDegraded(v: boolean) {
        intake.micDegraded = v;
      },
    },
    stt: {
      create: () => {
        client = true;
        calls.push({ cmd: "(stt)", args: undefined });
        return { creation: Promise.resolve(), registered: Promise.resolve() };
      },
      hasClient: () => client,
      drain: () => {
        calls.push({ cmd: "(drain)", args: undefined });
        const answer = table.get("(drain)");
        return typeof answer === "function" ? Promise.reject(new Error("drain failed")) : Promise.resolve();
      },
      close: () => {
        client = false;
      },
    },
    transcript,
    outputDevice: () => " default ",
    summarize: () => r.summaries++,
    abortRequests: () => {},
    retrievalReady: () => true,
    verificationOn: () => false,
    platform: "linux",
  };
  controller = new MeetingController(deps);
  r.controller = controller;
  return r;
}

const fail = (message: string) => () => {
  throw new Error(message);
};

describe("starting a meeting", () => {
  it("runs the checks, the session and the captures in order and ends live", async () => {
    const r = rig();
    const result = await r.controller.startCapture({ autoStartRecording: true });
    expect(result).toEqual({ started: true });
    const order = r.cmds().filter((c) => !c.startsWith("log_") && c !== "sync_summary_for_capture");
    expect(order).toEqual([
      "check_microphone_access",
      "check_stt_health",
      "db_check_writable",
      "stop_system_audio_capture",
      "stop_mic_capture",
      "check_system_audio_access",
      "(boundary)",
      "start_meeting_session",
      "set_diarization_meeting_id",
      "(stt)",
      "start_mic_capture",
      "start_system_audio_capture",
      "wait_mic_first_audio",
      "set_app_icon_visibility",
    ]);
    const system = r.calls.find((c) => c.cmd === "start_system_audio_capture");
    expect(system?.args?.deviceId).toBeNull();
    expect((system?.args?.vadConfig as { silence_chunks: number }).silence_chunks).toBe(45);
    expect(r.calls.find((c) => c.cmd === "set_diarization_meeting_id")?.args).toEqual({
      meetingId: r.controller.card?.id,
    });
    expect(r.controller.card?.id).toMatch(/^sysaudio_conv_\d+_[0-9a-z]{9}$/);
    expect(r.controller.card?.meetingId).toBe("m-1");
    expect(r.results()).toEqual([{ started: true }]);
    const states = r.emitted.filter((e) => e.event === "meeting-state-changed").map((e) => e.payload);
    expect(states.at(-1)).toMatchObject({ active: true, live: true, conversationId: r.controller.card?.id });
    const stages = r.calls.filter((c) => c.cmd === "log_transcription_startup_event").map((c) => c.args?.stage);
    expect(stages).toEqual([
      "capture_requested",
      "preflight_complete",
      "setup_complete",
      "pcm_transport_ready",
      "stt_client_registered",
      "microphone_stream_open",
      "system_audio_ready",
      "microphone_pcm_ready",
      "stt_socket_ready",
      "capture_ready",
    ]);
    expect(r.storage.get("assist-bar-meeting-in-progress")).toBe("true");
  });

  it.each([
    ["microphone blocked", { check_microphone_access: { status: "blocked" } }, "mic_blocked", "mic_access_blocked"],
    ["no microphone", { check_microphone_access: { status: "no_device" } }, "mic_blocked", "mic_access_blocked"],
    ["speech-to-text unhealthy", { check_stt_health: { ok: false, reason: "503" } }, "stt", "preflight_blocked"],
    ["speech-to-text check throws", { check_stt_health: fail("network down") }, "stt", "preflight_blocked"],
    [
      "database not writable",
      { db_check_writable: fail("The local database cannot be written to: disk full") },
      "failed",
      "db_not_writable",
    ],
    ["no system audio", { check_system_audio_access: false }, "setup", "setup_blocked"],
  ])("%s ends the start with its reason before any capture", async (_name, answers, reason, stage) => {
    const r = rig(answers);
    const result = await r.controller.startCapture();
    expect(result).toEqual({ started: false, reason });
    expect(r.results()).toEqual([{ started: false, reason }]);
    expect(r.cmds()).not.toContain("start_mic_capture");
    expect(r.cmds()).not.toContain("start_meeting_session");
    const stages = r.calls.filter((c) => c.cmd === "log_transcription_startup_event").map((c) => c.args?.stage);
    expect(stages).toContain(stage);
    expect(r.controller.capturing).toBe(false);
  });

  it("a microphone access check that cannot run does not block", async () => {
    const r = rig({ check_microphone_access: fail("Microphone access check did not finish: timeout") });
    expect(await r.controller.startCapture()).toEqual({ started: true });
  });

  it("a blocked microphone raises the access dialog with the recent trigger", async () => {
    const r = rig({ check_microphone_access: { status: "in_use" } });
    r.controller.noteTrigger("banner");
    await r.controller.startCapture();
    const dialog = r.emitted.find((e) => e.event === "mic-access-required");
    expect(dialog?.payload).toEqual({ check: { status: "in_use" }, trigger: "banner" });
    expect(r.cmds()).toContain("show_summary_window");
  });

  it("an unhealthy speech-to-text answer shows its soft error; auth failures are not reported", async () => {
    const r = rig({ check_stt_health: { ok: false, reason: "auth failed: token expired" } });
    await r.controller.startCapture();
    expect(r.emitted.find((e) => e.event === "summary-soft-error")?.payload).toEqual({
      title: "Speech-to-text unavailable",
      message: "Speech-to-text service is not reachable right now. Please check your connection and try again.",
      id: "stt-health-soft-error",
    });
    expect(r.reports).toEqual([]);
  });

  it("a database that cannot be written shows the toast with one full stop", async () => {
    const r = rig({ db_check_writable: fail("The local database could not be opened: locked...") });
    await r.controller.startCapture();
    expect(r.toasts).toEqual([{ title: "Can't start recording", id: "db-not-writable" }]);
    expect(r.reports).toEqual(["meeting_start/db_not_writable"]);
  });

  it("no system audio on Linux ends as setup with the missing monitor text and no request", async () => {
    const r = rig({ check_system_audio_access: false });
    await r.controller.startCapture();
    expect(r.controller.error).toBe(noMonitorError);
    expect(r.controller.setupRequired).toBe(true);
    expect(r.cmds()).not.toContain("request_system_audio_access");
  });

  it("a failed meeting session gives a local meeting id", async () => {
    const r = rig({ start_meeting_session: fail("backend refused") });
    expect(await r.controller.startCapture()).toEqual({ started: true });
    expect(r.controller.meetingId).toMatch(/^meeting_\d+_[0-9a-z]{9}$/);
    expect(r.controller.card?.meetingId).toBe(r.controller.meetingId);
    expect(r.controller.session).toBeUndefined();
  });

  it("'Capture already running' restarts both captures once and continues", async () => {
    let systemStarts = 0;
    const r = rig({
      start_system_audio_capture: () => {
        if (++systemStarts === 1) throw new Error("Capture already running");
        return null;
      },
    });
    expect(await r.controller.startCapture()).toEqual({ started: true });
    const tail = r.cmds().slice(r.cmds().indexOf("start_mic_capture"));
    expect(tail.filter((c) => !c.startsWith("log_") && c !== "sync_summary_for_capture")).toEqual([
      "start_mic_capture",
      "start_system_audio_capture",
      "stop_system_audio_capture",
      "stop_mic_capture",
      "start_mic_capture",
      "start_system_audio_capture",
      "wait_mic_first_audio",
      "set_app_icon_visibility",
    ]);
  });

  it("a second 'Capture already running' fails the start and stops the captures", async () => {
    const r = rig({ start_system_audio_capture: fail("Capture already running") });
    expect(await r.controller.startCapture()).toEqual({ started: false, reason: "failed" });
    expect(r.reports).toEqual(["meeting_start/already_running"]);
    expect(r.calls.filter((c) => c.cmd === "end_meeting_session").map((c) => c.args)).toEqual([{ meetingId: "m-1" }]);
    const cmds = r.cmds();
    expect(cmds.slice(cmds.lastIndexOf("start_system_audio_capture")).filter((c) => c.startsWith("stop_"))).toEqual([
      "stop_system_audio_capture",
      "stop_mic_capture",
    ]);
  });

  it("no first microphone audio continues degraded on system audio", async () => {
    const r = rig({ wait_mic_first_audio: fail("Microphone did not produce audio within 5 seconds") });
    expect(await r.controller.startCapture()).toEqual({ started: true });
    expect(r.controller.degraded).toBe(true);
    expect(r.intake.micDegraded).toBe(true);
    expect(r.reports).toEqual(["mic_start/first_audio_timeout"]);
  });

  it.each([
    [{ status: "blocked" }, "mic_failed", undefined],
    [{ status: "allowed" }, "failed", "Microphone error"],
  ])("a microphone failure with its marker re-checks access (%o)", async (access, reason, softTitle) => {
    let checks = 0;
    const r = rig({
      check_microphone_access: () => (++checks === 1 ? { status: "allowed" } : access),
      start_mic_capture: fail("Microphone did not open within 5 seconds [mic_cause=busy hr=0x88890004]"),
    });
    expect(await r.controller.startCapture()).toEqual({ started: false, reason });
    expect(r.reports).toEqual([]);
    const soft = r.emitted.find((e) => e.event === "summary-soft-error")?.payload as { title: string; message: string };
    expect(soft?.title).toBe(softTitle);
    if (soft !== undefined) expect(soft.message).toBe("Microphone did not open within 5 seconds");
  });

  it("a second start while one runs returns the running one", async () => {
    const r = rig();
    const a = r.controller.startCapture();
    const b = r.controller.startCapture();
    expect(b).toBe(a);
    await a;
    expect(await r.controller.startCapture()).toEqual({ started: false, reason: "duplicate" });
    expect(r.results()).toHaveLength(1);
  });
});

describe("a stop during the start", () => {
  it("while the boundary is awaited cancels the start without a summary", async () => {
    const r = rig({}, false);
    const start = r.controller.startCapture();
    await vi.waitFor(() => expect(r.cmds()).toContain("set_diarization_meeting_id"));
    const stop = r.controller.stopCapture("test");
    r.boundary.resolve();
    await Promise.all([start, stop]);
    expect(await start).toEqual({ started: false, reason: "cancelled" });
    expect(r.cmds()).not.toContain("start_mic_capture");
    expect(r.summaries).toBe(0);
    expect(r.calls.filter((c) => c.cmd === "end_meeting_session").map((c) => c.args)).toEqual([{ meetingId: "m-1" }]);
    expect(r.controller.meetingId).toBeUndefined();
    const stages = r.calls.filter((c) => c.cmd === "log_transcription_startup_event").map((c) => c.args?.stage);
    expect(stages.at(-1)).toBe("capture_start_cancelled");
    expect(r.controller.capturing).toBe(false);
    expect(r.controller.inTransition).toBe(false);
  });
});

describe("stopping a meeting", () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => vi.useRealTimers());

  it("stops system audio, then the microphone, drains, saves, summarises and ends the session", async () => {
    const r = rig({ db_append_conversation_transcript: { acceptedEntries: 1, appendedEntries: 1 } });
    await r.controller.startCapture();
    r.transcript.onFinalTranscript("[Mic] hello there", undefined, undefined, "mic");
    // The line went to the line log as it showed.
    await vi.advanceTimersByTimeAsync(0);
    expect(r.cmds().at(-1)).toBe("spool_append_transcript_line");
    const before = r.calls.length;
    await r.controller.stopCapture("test");
    const order = r
      .cmds()
      .slice(before)
      .filter((c) => !c.startsWith("log_") && c !== "sync_summary_for_capture");
    expect(order).toEqual([
      "stop_system_audio_capture",
      "stop_mic_capture",
      "(drain)",
      "db_append_conversation_transcript",
      "spool_close_transcript_lines",
      "set_app_icon_visibility",
      "end_meeting_session",
      "reset_speaker_audio_buffer",
    ]);
    expect(r.calls.find((c) => c.cmd === "end_meeting_session")?.args).toEqual({ meetingId: "m-1" });
    expect(r.summaries).toBe(1);
    expect(r.transcript.history).toEqual([]);
    expect(r.emitted.filter((e) => e.event === "meeting-state-changed").at(-1)?.payload).toEqual({
      active: false,
      live: false,
      conversationId: null,
      startedAt: null,
      pausedAt: null,
      pausedMs: 0,
    });
  });

  it("a second stop while one runs is ignored", async () => {
    const r = rig();
    await r.controller.startCapture();
    await Promise.all([r.controller.stopCapture("a"), r.controller.stopCapture("b")]);
    expect(r.cmds().filter((c) => c === "end_meeting_session")).toHaveLength(1);
    expect(r.summaries).toBe(1);
  });

  it("a failing drain still saves, summarises and ends the session", async () => {
    const r = rig({ "(drain)": fail("socket gone") });
    await r.controller.startCapture();
    r.transcript.onFinalTranscript("[Mic] kept", undefined, undefined, "mic");
    await r.controller.stopCapture("test");
    const append = r.calls.find((c) => c.cmd === "db_append_conversation_transcript")?.args as {
      progress: { transcriptEntries: { text: string }[] };
    };
    expect(append.progress.transcriptEntries.map((e) => e.text)).toEqual(["[Mic] kept"]);
    expect(r.summaries).toBe(1);
    expect(r.cmds()).toContain("end_meeting_session");
    expect(r.controller.error).toBeUndefined();
  });

  it("waits at most 5 s for the session to end", async () => {
    const r = rig({ end_meeting_session: () => new Promise(() => {}) });
    await r.controller.startCapture();
    let done = false;
    const stop = r.controller.stopCapture("test").then(() => (done = true));
    await vi.advanceTimersByTimeAsync(4999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await stop;
    expect(r.controller.inTransition).toBe(false);
  });
});

describe("pausing", () => {
  it("flips the pause and announces it; a failure pause asks for a resume instead", async () => {
    const r = rig();
    await r.controller.startCapture();
    r.controller.togglePause();
    expect(r.intake.paused).toBe(true);
    expect(r.controller.isPaused).toBe(true);
    r.intake.recoveryPaused = true;
    r.controller.togglePause();
    expect(r.controller.isPaused).toBe(true);
    expect(r.emitted.at(-1)?.event).toBe("request-resume-paused-capture");
  });

  it("the MCP pause only acts when the state differs", async () => {
    const r = rig();
    r.controller.setPaused(true);
    expect(r.intake.paused).toBeUndefined();
    await r.controller.startCapture();
    r.controller.setPaused(false);
    expect(r.intake.paused).toBeUndefined();
    r.controller.setPaused(true);
    expect(r.intake.paused).toBe(true);
  });
});

describe("lines and calendar context", () => {
  it("each final line is activity and is indexed with the meeting id", async () => {
    const r = rig();
    await r.controller.startCapture();
    r.transcript.onFinalTranscript("[R1] hello", undefined, undefined, "speaker");
    expect(r.windowEvents).toContain("meeting-activity");
    expect(r.calls.find((c) => c.cmd === "store_conversation_entry")?.args).toEqual({
      speakerId: "unknown-speaker",
      text: "[R1] hello",
      verified: false,
      meetingId: "m-1",
      entryType: "chat",
      sourceKind: "transcript",
    });
  });

  it("a joined calendar meeting names the card and the first other invitee", async () => {
    const r = rig();
    r.controller.meetingJoined({
      attendees: [{ email: "ME@x.test", name: "Me" }, { email: "ana@x.test" }, { email: "bo@x.test", name: "Bo" }],
      userEmail: "me@x.test",
      title: "Weekly",
    });
    expect(r.controller.attendeeIdentity).toBe("ana@x.test");
    await r.controller.startCapture();
    expect(r.controller.card?.title).toBe("Weekly - Google Calendar");
  });
});

describe("continuous mode", () => {
  async function continuousRig(answers: Record<string, Answer> = {}) {
    const r = rig(answers);
    r.storage.set("vad_config", JSON.stringify({ enabled: false }));
    await r.controller.startCapture({ autoStartRecording: true });
    return r;
  }

  it("follows the recording events", async () => {
    const r = await continuousRig();
    expect(r.controller.view().continuous).toMatchObject({ enabled: true, recording: true });
    r.controller.continuousEvent("recording-progress", 7);
    expect(r.controller.view().continuous.progress).toBe(7);
    r.controller.continuousEvent("continuous-recording-stopped", null);
    expect(r.controller.view().continuous).toMatchObject({ recording: false, progress: 0 });
    r.controller.continuousEvent("audio-encoding-error", "bad frame");
    expect(r.controller.error).toBe("Failed to process audio: bad frame");
  });

  it("a 'Capture already running' start is not restarted in continuous mode", async () => {
    const r = rig({ start_system_audio_capture: fail("Capture already running") });
    r.storage.set("vad_config", JSON.stringify({ enabled: false }));
    expect(await r.controller.startCapture()).toEqual({ started: false, reason: "failed" });
    expect(r.cmds().filter((c) => c === "start_system_audio_capture")).toHaveLength(1);
  });

  it.each([
    ["Capture already running", undefined],
    ["device gone", "Failed to start recording: device gone"],
  ])("Enter starts a recording; a failure %j shows %j", async (message, error) => {
    const r = await continuousRig({ get_capture_status: false });
    r.controller.continuousEvent("continuous-recording-stopped", null);
    r.answers.set("start_system_audio_capture", fail(message));
    await r.controller.continuousKey("Enter", false);
    expect(r.cmds().at(-1)).toBe("start_system_audio_capture");
    expect(r.controller.error).toBe(error);
  });

  it("Enter while recording ends it; Escape discards it; keys wait while an answer is made", async () => {
    const r = await continuousRig();
    await r.controller.continuousKey("Enter", true);
    expect(r.cmds()).not.toContain("manual_stop_continuous");
    await r.controller.continuousKey("Escape", false);
    expect(r.cmds().slice(-2)).toEqual(["stop_system_audio_capture", "stop_mic_capture"]);
    await r.controller.continuousKey("Enter", false);
    expect(r.cmds().at(-1)).toBe("manual_stop_continuous");
    expect(r.controller.view().continuous.processing).toBe(true);
    await r.controller.continuousKey("Escape", false);
    expect(r.cmds().at(-1)).toBe("manual_stop_continuous");
  });
});

describe("resuming a stored meeting", () => {
  const stored = (over: Record<string, unknown> = {}) => ({
    id: "sysaudio_conv_5_aaaaaaaaa",
    title: "Review",
    createdAt: 1,
    updatedAt: 2,
    transcript: [
      { id: "a", text: "[Mic] hello", timestamp: 1000 },
      { id: "b", text: "[Mic] bye", timestamp: 601_000 },
    ],
    messages: [{ role: "system", content: "[Meeting Meta] Verified speaker name: ana", timestamp: 1 }],
    ...over,
  });

  it("restores the lines with a divider, the verified speaker and the carried clock", async () => {
    const r = rig({
      db_get_conversation_by_id: stored(),
      get_speakers: { speakers: [{ id: "s7", name: "Ana" }], total: 1 },
    });
    await r.controller.resumeMeetingRecording("sysaudio_conv_5_aaaaaaaaa");
    expect(r.cmds().slice(0, 4)).toEqual([
      "show_main_window",
      "db_get_conversation_by_id",
      "get_speakers",
      "db_increment_resume_count",
    ]);
    expect(r.emitted[0]).toEqual({ event: "window-restored", payload: {} });
    expect(r.transcript.history.map((e) => e.id.replace(/\d+$/, "#"))).toEqual([
      "restored-sysaudio_conv_5_aaaaaaaaa-0-#",
      "restored-sysaudio_conv_5_aaaaaaaaa-1-#",
      "resume-divider-#",
    ]);
    expect(r.controller.verifiedSpeaker).toEqual({ id: "s7", name: "Ana" });
    expect(r.controller.verificationLocked).toBe(true);
    expect(r.controller.meetingId).toBe("sysaudio_conv_5_aaaaaaaaa");
    expect(r.cmds()).not.toContain("start_meeting_session");
    const live = r.emitted.filter((e) => e.event === "meeting-state-changed").at(-1)?.payload as { startedAt: number };
    expect(Date.now() - live.startedAt).toBeGreaterThanOrEqual(600_000);
    expect(Date.now() - live.startedAt).toBeLessThan(605_000);
  });

  it.each([
    ["a missing card", { db_get_conversation_by_id: null }, "This conversation no longer exists."],
    [
      "a card without lines",
      { db_get_conversation_by_id: stored({ transcript: [], messages: [] }) },
      "This meeting has no saved transcript and can't be resumed.",
    ],
  ])("%s is refused", async (_name, answers, message) => {
    const r = rig(answers);
    await expect(r.controller.resumeMeetingRecording("x")).rejects.toThrow(message);
    expect(r.cmds()).not.toContain("check_microphone_access");
  });

  it("is refused while a meeting runs", async () => {
    const r = rig({ db_get_conversation_by_id: stored() });
    await r.controller.startCapture();
    await expect(r.controller.resumeMeetingRecording("x")).rejects.toThrow(
      "A meeting is already running. End it before resuming.",
    );
  });

  it("a resume whose start fails leaves no restored lines or carried time behind", async () => {
    const r = rig({ db_get_conversation_by_id: stored(), check_system_audio_access: false });
    await expect(r.controller.resumeMeetingRecording("x")).rejects.toThrow(noMonitorError);
    expect(r.controller.clock.carriedOffset).toBe(0);
    expect(r.transcript.history).toEqual([]);
    r.answers.set("check_system_audio_access", true);
    await r.controller.startCapture();
    expect(r.transcript.history).toEqual([]);
    expect(r.controller.card?.id).not.toBe("sysaudio_conv_5_aaaaaaaaa");
  });
});

describe("speech readiness", () => {
  beforeEach(() => vi.useFakeTimers({ now: 100_000 }));
  afterEach(() => vi.useRealTimers());

  const at = (mic: number, speaker: number) => ({ mic, speaker });
  it.each([
    ["audible microphone within 700 ms", at(99_400, 99_400), at(99_400, 0), "speech_active"],
    ["audible system audio within 700 ms", at(99_400, 99_400), at(0, 99_300), "speech_active"],
    ["frames of both sources, none audible", at(99_900, 99_900), at(90_000, 90_000), "confirmed_silent"],
    ["frames of one source only", at(99_900, 10), at(0, 0), "unknown"],
    ["old frames", at(99_200, 99_200), at(0, 0), "unknown"],
  ])("%s: %s", async (_name, lastFrame, lastAudible, readiness) => {
    const r = rig();
    await r.controller.startCapture();
    expect(r.controller.speechReadiness({ lastFrame, lastAudible })).toBe(readiness);
    r.controller.togglePause();
    expect(r.controller.speechReadiness({ lastFrame, lastAudible })).toBe("unknown");
  });

  it("is unknown without a meeting", () => {
    expect(rig().controller.speechReadiness({ lastFrame: at(100_000, 100_000), lastAudible: at(100_000, 0) })).toBe(
      "unknown",
    );
  });
});
