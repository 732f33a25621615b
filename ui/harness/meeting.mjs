// The assist bar's meeting in headless Chromium: a test build of the interface with the
// main window (and the summary window where a check needs it) against the Node fake back
// end, the speech-to-text connections answered by Playwright's WebSocket routing, and
// time on Playwright's clock. Prints one line per check, then "N passed, M failed"; exits
// non-zero on any failure.
//
//   node harness/meeting.mjs [--invokes <file>] [--shots <folder>] [--bundle <folder>]
/* global process, console, setTimeout, URL, window */
import AxeBuilder from "@axe-core/playwright";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { argumentMismatches, readCommandTable } from "./command-table.mjs";
import { FakeBackend } from "./fake-backend.mjs";
import { launchBrowser, newContext, openWindow, pauseClock, serveFolder, testBundle, uiRoot } from "./pages.mjs";

const argAfter = (flag) => (process.argv.includes(flag) ? process.argv[process.argv.indexOf(flag) + 1] : undefined);
const invokesFile = argAfter("--invokes");
const shotsDir = argAfter("--shots");
const user = { id: "u1", email: "dev@brisvale.test", name: "Dev User", avatar_url: null };
const checks = [];
const allInvokes = [];
const minute = 60_000;

async function check(name, body) {
  try {
    await body();
    checks.push({ name, ok: true });
    console.log(`ok   ${name}`);
  } catch (error) {
    checks.push({ name, ok: false });
    console.log(`FAIL ${name}: ${String(error?.message ?? error)}`);
  }
}

function expect(condition, what) {
  if (!condition) throw new Error(what);
}

async function waitUntil(predicate, what, ms = 10_000) {
  const start = Date.now();
  for (;;) {
    if (await predicate()) return;
    if (Date.now() - start > ms) throw new Error(`timed out: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

const sttUrl = "ws://127.0.0.1:9/api/ai/stt/stream";

// The meeting's commands answered as a healthy machine answers them.
function meetingAnswers() {
  let registration = 0;
  return {
    check_microphone_access: () => ({ status: "allowed" }),
    check_stt_health: () => ({ ok: true, reason: null }),
    db_check_writable: () => null,
    check_system_audio_access: () => true,
    start_meeting_session: () => ({ meetingId: "m-100", wsUrl: sttUrl, meetingSessionToken: "tok-100" }),
    set_diarization_meeting_id: () => null,
    register_audio_pcm_channel: () => ++registration,
    unregister_audio_pcm_channel: () => null,
    start_mic_capture: () => null,
    stop_mic_capture: () => null,
    start_system_audio_capture: () => null,
    stop_system_audio_capture: () => null,
    wait_mic_first_audio: () => null,
    set_app_icon_visibility: () => null,
    end_meeting_session: () => null,
    sync_summary_for_capture: () => null,
    show_summary_window: () => null,
    open_summary_window: () => null,
    show_main_window: () => null,
    reset_speaker_audio_buffer: () => null,
    db_append_conversation_transcript: () => ({ acceptedEntries: 1, appendedEntries: 1 }),
    spool_save_conversation: () => true,
    persistence_log_event: () => null,
    store_conversation_entry: () => "queued-1",
    check_backend_health: () => null,
    take_pending_start_capture_request: () => false,
    return_start_capture_request: () => null,
    db_apply_speaker_revisions: () => 0,
    db_increment_resume_count: () => null,
    get_speakers: () => [],
    log_transcription_startup_event: () => null,
    log_audio_frontend_event: () => null,
    log_audio_pipeline_health_event: () => null,
    log_audio_thread_health_event: () => null,
    log_capture_pause_event: () => null,
  };
}

const bundle = testBundle("bv-meeting-dist-");
const server = await serveFolder(bundle.dir);
const browser = await launchBrowser();

// One scenario: a fresh context and back end, the speech-to-text sockets routed; `body`
// opens the windows it needs.
async function scenario(name, body) {
  const backend = new FakeBackend();
  backend.handle("get_current_user", () => user);
  for (const [cmd, answer] of Object.entries(meetingAnswers())) backend.handle(cmd, answer);
  const context = await newContext(browser, backend, { colorScheme: "dark" });
  const stt = { sockets: [] };
  await context.routeWebSocket(/\/api\/ai\/stt\/stream/, (ws) => {
    const lane = new URL(ws.url()).searchParams.get("lane") ?? "single";
    stt.sockets.push({ lane, ws });
    ws.onMessage(() => {});
  });
  const errors = [];
  const open = (label, options = {}) => openWindow(context, backend, server.base, label, { errors, ...options });
  try {
    await check(name, () => body({ backend, context, open, stt }));
  } finally {
    allInvokes.push(...backend.log.map(({ cmd, args }) => ({ cmd, args })));
    await context.close();
  }
  if (errors.length > 0) console.log(`note ${name}: page errors: ${errors.join("; ")}`);
}

const emitted = (backend, event) =>
  backend.log.filter((e) => e.cmd === "plugin:event|emit" && e.args.event === event).map((e) => e.args.payload);
const cmds = (backend) => backend.log.map((e) => e.cmd);
const startResults = (backend) => emitted(backend, "capture-start-result");

async function openMain(open, options = {}) {
  const main = await open("main", { clock: true, ...options });
  await main.getByRole("button", { name: "Start meeting" }).waitFor();
  return main;
}

async function startMeeting(main, backend) {
  const before = startResults(backend).length;
  await main.getByRole("button", { name: "Start meeting" }).click();
  await waitUntil(() => startResults(backend).length > before, "capture-start-result");
  return startResults(backend).at(-1);
}

async function liveState(backend) {
  await waitUntil(() => emitted(backend, "meeting-state-changed").some((s) => s?.live === true), "a live state");
  return emitted(backend, "meeting-state-changed")
    .filter((s) => s?.live === true)
    .at(-1);
}

try {
  await scenario(
    "a start runs its steps in order; the boundary re-registers before the microphone",
    async ({ backend, open }) => {
      const main = await openMain(open);
      await waitUntil(() => backend.invokesOf("register_audio_pcm_channel").length === 1, "the first registration");
      const from = backend.log.length;
      expect((await startMeeting(main, backend))?.started === true, "did not start");
      const order = cmds(backend).slice(from);
      const wanted = [
        "check_microphone_access",
        "check_stt_health",
        "db_check_writable",
        "stop_system_audio_capture",
        "stop_mic_capture",
        "check_system_audio_access",
        "start_meeting_session",
        "set_diarization_meeting_id",
        "start_mic_capture",
        "start_system_audio_capture",
        "wait_mic_first_audio",
        "set_app_icon_visibility",
      ];
      const steps = order.filter((c) => wanted.includes(c));
      expect(JSON.stringify(steps) === JSON.stringify(wanted), `order ${JSON.stringify(steps)}`);
      const micAt = order.indexOf("start_mic_capture");
      const unregisterAt = order.indexOf("unregister_audio_pcm_channel");
      const registerAt = order.lastIndexOf("register_audio_pcm_channel");
      expect(unregisterAt > order.indexOf("check_system_audio_access"), "unregistered before the access check");
      expect(
        registerAt > unregisterAt && registerAt < micAt,
        `re-registration at ${registerAt}, microphone at ${micAt}`,
      );
      const diarization = backend.invokesOf("set_diarization_meeting_id").at(-1)?.args.meetingId;
      expect(/^sysaudio_conv_\d+_[0-9a-z]{9}$/.test(diarization), `card id ${diarization}`);
      const system = backend.invokesOf("start_system_audio_capture").at(-1)?.args;
      expect(system?.deviceId === null && system?.vadConfig?.enabled === true, `system args ${JSON.stringify(system)}`);
      const state = await liveState(backend);
      expect(state.conversationId === diarization && typeof state.startedAt === "number", JSON.stringify(state));
      await main.getByText("Live", { exact: true }).waitFor();
    },
  );

  for (const [row, handlers, reason] of [
    ["the microphone is blocked", { check_microphone_access: () => ({ status: "blocked" }) }, "mic_blocked"],
    ["speech-to-text is unhealthy", { check_stt_health: () => ({ ok: false, reason: "503 upstream" }) }, "stt"],
    [
      "the database cannot be written",
      {
        db_check_writable: () => {
          throw "The local database cannot be written to: attempt to write a readonly database";
        },
      },
      "failed",
    ],
    ["there is no system audio", { check_system_audio_access: () => false }, "setup"],
  ]) {
    await scenario(`a start where ${row} ends with reason ${reason}`, async ({ backend, open }) => {
      for (const [cmd, handler] of Object.entries(handlers)) backend.handle(cmd, handler);
      const main = await openMain(open);
      const result = await startMeeting(main, backend);
      expect(JSON.stringify(result) === JSON.stringify({ started: false, reason }), `result ${JSON.stringify(result)}`);
      expect(backend.invokesOf("start_mic_capture").length === 0, "the microphone was started");
      expect(backend.invokesOf("start_meeting_session").length === 0, "a session was started");
      await main.getByRole("button", { name: "Start meeting" }).waitFor();
      if (reason === "setup")
        await main.getByText("No monitor source of the output device was found", { exact: false }).waitFor();
      if (reason === "mic_blocked") {
        const asked = emitted(backend, "mic-access-required").at(-1);
        expect(asked?.trigger === "manual" && asked?.check?.status === "blocked", JSON.stringify(asked));
      }
    });
  }

  await scenario(
    "a stop during the boundary wait cancels the start; nothing is summarised",
    async ({ backend, open }) => {
      let release = () => {};
      let registrations = 0;
      backend.handle("register_audio_pcm_channel", () => {
        registrations++;
        if (registrations === 1) return 1;
        return new Promise((resolve) => (release = () => resolve(registrations)));
      });
      const main = await openMain(open);
      await waitUntil(() => registrations === 1, "the first registration");
      await main.getByRole("button", { name: "Start meeting" }).click();
      await waitUntil(() => backend.invokesOf("set_diarization_meeting_id").length === 1, "the session prepared");
      await main.getByText("Starting…").waitFor();
      if (shotsDir !== undefined) {
        mkdirSync(shotsDir, { recursive: true });
        await main.screenshot({ path: join(shotsDir, "assist-bar-starting.png") });
      }
      await main.getByRole("button", { name: "Stop" }).click();
      await waitUntil(() => backend.log.filter((e) => e.cmd === "stop_mic_capture").length >= 2, "the stop's captures");
      release();
      await waitUntil(() => startResults(backend).length === 1, "capture-start-result");
      const result = startResults(backend)[0];
      expect(
        JSON.stringify(result) === JSON.stringify({ started: false, reason: "cancelled" }),
        JSON.stringify(result),
      );
      expect(backend.invokesOf("start_mic_capture").length === 0, "the microphone was started");
      // The session the start opened is ended; nothing else of a stopped meeting runs.
      const ended = backend.invokesOf("end_meeting_session").map((e) => e.args.meetingId);
      expect(JSON.stringify(ended) === JSON.stringify(["m-100"]), `sessions ended ${JSON.stringify(ended)}`);
      expect(backend.invokesOf("db_append_conversation_transcript").length === 0, "a transcript was saved");
      const summaries = backend.invokesOf("dev_log").filter((e) => String(e.args.line).startsWith("[Summary]"));
      expect(summaries.length === 0, "a summary was started");
      await main.getByRole("button", { name: "Start meeting" }).waitFor();
    },
  );

  for (const debug of [true, false]) {
    await scenario(
      `the capture-health line every 5 s of a meeting ${debug ? "with" : "only with"} the audio debug switch`,
      async ({ backend, context, open }) => {
        if (debug) await context.addInitScript(() => window.localStorage.setItem("BRISVALE_DEBUG_AUDIO", "1"));
        const main = await openMain(open);
        expect((await startMeeting(main, backend))?.started === true, "did not start");
        const health = () =>
          backend
            .invokesOf("dev_log")
            .map((e) => String(e.args.line))
            .filter((line) => line.startsWith("[Capture Health] "));
        const before = health().length;
        await main.clock.runFor(10_100);
        const lines = health().slice(before);
        expect(lines.length === (debug ? 2 : 0), `${lines.length} lines: ${lines.join(" | ")}`);
        if (debug) {
          const shape =
            /^\[Capture Health\] micPath=\S+ micDegraded=(true|false) micAgeMs=-?\d+ speakerAgeMs=-?\d+ micQ=\d+ speakerQ=\d+ sttState=\S+ sttQueued=\d+ sttActive=\S+ sttBacklogMs=\d+ sttOldestQueuedAgeMs=\d+ sttMessages=\d+ micLane=\S+ speakerLane=\S+$/;
          expect(shape.test(lines[0] ?? ""), lines[0]);
        }
      },
    );
  }

  await scenario("'Capture already running' restarts the captures once", async ({ backend, open }) => {
    let starts = 0;
    backend.handle("start_system_audio_capture", () => {
      if (++starts === 1) throw "Capture already running";
      return null;
    });
    const main = await openMain(open);
    expect((await startMeeting(main, backend))?.started === true, "did not start");
    expect(starts === 2, `system audio started ${starts} times`);
    expect(backend.invokesOf("start_mic_capture").length === 2, "microphone not restarted once");
  });

  await scenario("a failed meeting session gives a 'meeting_' id", async ({ backend, open }) => {
    backend.handle("start_meeting_session", () => {
      throw "Backend meeting session failed (status 502)";
    });
    const main = await openMain(open);
    expect((await startMeeting(main, backend))?.started === true, "did not start");
    await main.getByRole("button", { name: "Stop" }).click();
    await waitUntil(() => backend.invokesOf("end_meeting_session").length === 1, "end_meeting_session");
    const id = backend.invokesOf("end_meeting_session")[0].args.meetingId;
    expect(/^meeting_\d+_[0-9a-z]{9}$/.test(id), `meeting id ${id}`);
  });

  await scenario(
    "a resumed meeting of two 10-minute runs starts its clock at 20 minutes",
    async ({ backend, open }) => {
      const t = Date.UTC(2026, 0, 5, 9, 0, 0);
      backend.handle("db_get_conversation_by_id", (args) => ({
        id: args.id,
        title: "Design review",
        createdAt: t,
        updatedAt: t + 40 * minute,
        transcript: [
          { id: "a", text: "[Mic] first run starts", timestamp: t },
          { id: "b", text: "[R1] first run ends", timestamp: t + 10 * minute },
          { id: "d", text: "[--- Resumed ---]", timestamp: t + 30 * minute, isResumeDivider: true },
          { id: "c", text: "[Mic] second run starts", timestamp: t + 30 * minute },
          { id: "e", text: "[R1] second run ends", timestamp: t + 40 * minute },
        ],
        messages: [],
      }));
      backend.handle("db_get_meeting_cluster_names", () => ({ R1: "Dana" }));
      const main = await openMain(open);
      await backend.send("main", "request-resume-session", { conversationId: "sysaudio_conv_1_abc", requestId: "r1" });
      await waitUntil(() => startResults(backend).length === 1, "capture-start-result");
      const state = await liveState(backend);
      const now = await main.evaluate(() => Date.now());
      const elapsed = now - state.startedAt;
      expect(elapsed >= 20 * minute && elapsed < 20 * minute + 5000, `clock at ${elapsed} ms`);
      await main.getByText(/^20:[0-5]\d$/).waitFor();
      const result = backend.log.filter(
        (e) => e.cmd === "plugin:event|emit_to" && e.args.event === "resume-session-result",
      );
      expect(result.at(-1)?.args.payload?.ok === true, JSON.stringify(result.at(-1)?.args));
      const target = backend.invokesOf("set_diarization_meeting_id").at(-1)?.args.meetingId;
      expect(target === "sysaudio_conv_1_abc", `diarization meeting ${target}`);
      await main.getByText("second run ends").waitFor();
      const dividers = await main.getByText("Session resumed", { exact: true }).count();
      expect(dividers === 2, `${dividers} resume dividers shown`);
      // The names stored with the card name its voices again.
      await waitUntil(async () => (await main.locator(".bv-meeting__lines").innerText()).includes("Dana"), "R1 named");
      const named = backend.invokesOf("db_get_meeting_cluster_names").at(-1)?.args.conversationId;
      expect(named === "sysaudio_conv_1_abc", `names read for ${named}`);
    },
  );

  await scenario("a query during a pause reports the pause without changing pausedMs", async ({ backend, open }) => {
    const main = await openMain(open);
    await startMeeting(main, backend);
    await liveState(backend);
    await pauseClock(main, 1000);
    await main.getByRole("button", { name: "Pause" }).click();
    await main.clock.runFor(3000);
    await main.getByRole("button", { name: "Resume" }).click();
    await main.clock.runFor(2000);
    await main.getByRole("button", { name: "Pause" }).click();
    await waitUntil(() => emitted(backend, "meeting-state-changed").at(-1)?.pausedAt !== null, "the second pause");
    const paused = emitted(backend, "meeting-state-changed").at(-1);
    expect(paused.pausedMs === 3000, `pausedMs ${paused.pausedMs}`);
    await main.clock.runFor(4000);
    const count = emitted(backend, "meeting-state-changed").length;
    await backend.emit("query-meeting-state", null);
    await waitUntil(() => emitted(backend, "meeting-state-changed").length > count, "the answer");
    const answer = emitted(backend, "meeting-state-changed").at(-1);
    expect(
      JSON.stringify(answer) === JSON.stringify(paused),
      `answer ${JSON.stringify(answer)} vs ${JSON.stringify(paused)}`,
    );
  });

  await scenario(
    "the save warning shows once at the third failure and goes on success",
    async ({ backend, open, stt }) => {
      let failing = true;
      backend.handle("db_append_conversation_transcript", () => {
        if (failing) throw "database is locked";
        return { acceptedEntries: 1, appendedEntries: 1 };
      });
      const summary = await open("summary");
      await summary.getByText("Your first meeting will appear here.").waitFor();
      const main = await openMain(open);
      await startMeeting(main, backend);
      await waitUntil(() => stt.sockets.some((s) => s.lane === "speaker"), "the speaker lane");
      stt.sockets
        .find((s) => s.lane === "speaker")
        .ws.send(JSON.stringify({ text: "[R1] Shall we begin?", is_final: true }));
      await main.clock.runFor(1500);
      await main.getByText("Shall we begin?").waitFor();
      const warnings = () =>
        backend.log.filter(
          (e) =>
            e.cmd === "plugin:event|emit_to" &&
            e.args.event === "brisvale:app-toast" &&
            e.args.payload?.id === "meeting-save-warning",
        );
      const appends = () => backend.invokesOf("db_append_conversation_transcript").length;
      await waitUntil(async () => {
        await main.clock.runFor(250);
        return appends() >= 3;
      }, "the third failed append");
      await waitUntil(() => warnings().length === 1, "the warning");
      // Judged by the order of the calls, not by when the harness looks: on a busy
      // machine one step of the clock may carry the second and the third append.
      const thirdAppend = backend.log.filter((e) => e.cmd === "db_append_conversation_transcript")[2];
      expect(backend.log.indexOf(warnings()[0]) > backend.log.indexOf(thirdAppend), "warned before the third failure");
      expect(warnings()[0].args.payload.title === "This meeting is not being saved to your history", "warning title");
      failing = false;
      await waitUntil(async () => {
        await main.clock.runFor(500);
        return backend.log.some(
          (e) => e.cmd === "plugin:event|emit_to" && e.args.event === "brisvale:app-toast-dismiss",
        );
      }, "the dismissal");
      expect(warnings().length === 1, `warned ${warnings().length} times`);
      const spools = backend.invokesOf("spool_save_conversation");
      expect(spools.length >= 1 && spools[0].args.conversation.entries.length === 1, "no spool of the line");
    },
  );

  await scenario("a stop while appends fail spools every line", async ({ backend, open, stt }) => {
    backend.handle("db_append_conversation_transcript", () => {
      throw "database is locked";
    });
    const main = await openMain(open);
    await startMeeting(main, backend);
    await waitUntil(() => stt.sockets.some((s) => s.lane === "speaker"), "the speaker lane");
    const lane = stt.sockets.find((s) => s.lane === "speaker").ws;
    for (const text of ["First point.", "Second point.", "Third point."]) {
      lane.send(JSON.stringify({ text, is_final: true }));
      await main.clock.runFor(1500);
    }
    await main.getByText("Third point.").waitFor();
    await main.getByRole("button", { name: "Stop" }).click();
    await waitUntil(async () => {
      await main.clock.runFor(300);
      return backend.invokesOf("end_meeting_session").length === 1;
    }, "the stop");
    const last = backend.invokesOf("spool_save_conversation").at(-1)?.args;
    const texts = last?.conversation?.entries?.map((e) => e.text) ?? [];
    expect(last?.reason === "flush_failed", `spool reason ${last?.reason}`);
    expect(
      JSON.stringify(texts) ===
        JSON.stringify(["[Speaker] First point.", "[Speaker] Second point.", "[Speaker] Third point."]),
      `spooled ${JSON.stringify(texts)}`,
    );
    const stop = backend.invokesOf("persistence_log_event").find((e) => e.args.eventName === "meeting_stop");
    expect(stop?.args.detail === "outcome=spooled stage=append entries=3", JSON.stringify(stop?.args));
  });

  await scenario("a microphone without audio leaves the meeting running on system audio", async ({ backend, open }) => {
    backend.handle("wait_mic_first_audio", () => {
      throw "Microphone did not produce audio within 5 seconds";
    });
    const main = await openMain(open);
    expect((await startMeeting(main, backend))?.started === true, "did not start");
    await main.getByText("Live · system audio only").waitFor();
    const stages = backend.invokesOf("log_transcription_startup_event").map((e) => e.args.stage);
    expect(stages.includes("mic_degraded") && !stages.includes("microphone_pcm_ready"), JSON.stringify(stages));
    if (shotsDir !== undefined) await main.screenshot({ path: join(shotsDir, "assist-bar-degraded.png") });
  });

  await scenario("idle: a warning at 10 minutes and a stop at 20", async ({ backend, open }) => {
    const summary = await open("summary");
    await summary.getByText("Your first meeting will appear here.").waitFor();
    const main = await openMain(open);
    await startMeeting(main, backend);
    await liveState(backend);
    const toSummary = (event) =>
      backend.log.filter(
        (e) => e.cmd === "plugin:event|emit_to" && e.args.target === "summary" && e.args.event === event,
      );
    await main.clock.fastForward(9 * minute + 50_000);
    await main.clock.runFor(200);
    expect(toSummary("meeting-idle-warn").length === 0, "warned before 10 minutes");
    await main.clock.fastForward(15_000);
    await main.clock.runFor(200);
    await waitUntil(() => toSummary("meeting-idle-warn").length === 1, "the idle warning");
    expect(backend.invokesOf("open_summary_window").at(-1)?.args.force === true, "the summary window was not opened");
    expect(backend.invokesOf("end_meeting_session").length === 0, "stopped at the warning");
    await main.clock.fastForward(10 * minute);
    await main.clock.runFor(200);
    await waitUntil(() => toSummary("meeting-idle-dismiss").length === 1, "the dismissal");
    await waitUntil(async () => {
      await main.clock.runFor(500);
      return backend.invokesOf("end_meeting_session").length === 1;
    }, "the stop");
  });

  await scenario("two failed health checks in a row announce 'backend-down' and stop", async ({ backend, open }) => {
    let failing = false;
    backend.handle("check_backend_health", () => {
      if (failing) throw "Backend health check failed (status 503)";
      return null;
    });
    const main = await openMain(open);
    await startMeeting(main, backend);
    await liveState(backend);
    await main.clock.fastForward(10_500);
    await main.clock.runFor(100);
    await waitUntil(() => backend.invokesOf("check_backend_health").length === 1, "the first check");
    failing = true;
    await main.clock.fastForward(18_500);
    await main.clock.runFor(100);
    await waitUntil(() => backend.invokesOf("check_backend_health").length === 2, "the second check");
    expect(emitted(backend, "backend-down").length === 0, "down after one failure");
    await main.clock.fastForward(18_500);
    await main.clock.runFor(100);
    await waitUntil(() => emitted(backend, "backend-down").length === 1, "backend-down");
    const down = emitted(backend, "backend-down")[0];
    expect(down.title === "Backend is down" && down.message === "Try again later", JSON.stringify(down));
    await waitUntil(async () => {
      await main.clock.runFor(500);
      return backend.invokesOf("end_meeting_session").length === 1;
    }, "the stop");
  });

  await scenario("MCP pauses and stops the meeting; a banner request starts one", async ({ backend, open }) => {
    const main = await openMain(open);
    await backend.send("main", "request-start-capture", { trigger: "banner" });
    await waitUntil(() => startResults(backend).length === 1, "capture-start-result");
    expect(startResults(backend)[0]?.started === true, JSON.stringify(startResults(backend)[0]));
    const received = emitted(backend, "request-start-capture-received");
    expect(received.length === 1 && received[0].windowLabel === "main", JSON.stringify(received));
    await liveState(backend);
    await backend.send("main", "mcp:set-paused", { paused: true });
    await waitUntil(() => emitted(backend, "meeting-state-changed").at(-1)?.pausedAt != null, "the pause");
    await main.getByRole("button", { name: "Resume" }).waitFor();
    const pauses = backend.invokesOf("log_capture_pause_event").map((e) => e.args.state);
    expect(pauses.includes("paused"), `pause log ${JSON.stringify(pauses)}`);
    const pausedState = JSON.stringify(emitted(backend, "meeting-state-changed").at(-1));
    await backend.send("main", "mcp:set-paused", { paused: true });
    await main.clock.runFor(100);
    // Queries may repeat the state; a second pause must not change it.
    expect(JSON.stringify(emitted(backend, "meeting-state-changed").at(-1)) === pausedState, "the state changed");
    const paused = backend.invokesOf("log_capture_pause_event").filter((e) => e.args.state === "paused");
    expect(paused.length === 1, `${paused.length} pauses logged`);
    await backend.send("main", "mcp:request-stop", null);
    await waitUntil(async () => {
      await main.clock.runFor(200);
      return backend.invokesOf("end_meeting_session").length === 1;
    }, "the stop");
    await main.getByRole("button", { name: "Start meeting" }).waitFor();
    const last = emitted(backend, "meeting-state-changed").at(-1);
    expect(last.active === false && last.startedAt === null && last.pausedMs === 0, JSON.stringify(last));
  });

  await scenario(
    "the development window 'index' owns a meeting; other windows ignore start requests",
    async ({ backend, open }) => {
      const other = await open("assist-preview", { clock: true });
      await other.getByRole("button", { name: "Start meeting" }).waitFor();
      await backend.send("assist-preview", "request-start-capture", { trigger: "hotkey" });
      await other.clock.runFor(500);
      expect(backend.invokesOf("check_microphone_access").length === 0, "another window started a meeting");
      const index = await open("index", { clock: true });
      await index.getByRole("button", { name: "Start meeting" }).waitFor();
      await backend.send("index", "request-start-capture", { trigger: "hotkey" });
      await waitUntil(() => startResults(backend).length === 1, "capture-start-result");
      expect(backend.invokesOf("start_mic_capture", "index").length === 1, "index did not start the meeting");
    },
  );

  await scenario(
    "a device change shows on the transcript card: switching, then switched",
    async ({ backend, open }) => {
      const main = await openMain(open);
      await startMeeting(main, backend);
      const card = main.locator(".bv-meeting__card");
      await card.waitFor();
      await backend.send("main", "audio-device-change-started", { source: "microphone" });
      await main.getByText("Switching audio device…").waitFor();
      expect((await card.getAttribute("class")).includes("bv-audio-device-change-switching"), "no switching class");
      await backend.send("main", "audio-device-change-recovered", { source: "microphone" });
      await main.getByText("Audio device switched").waitFor();
      await main.clock.runFor(3100);
      await main.getByText("Audio device switched").waitFor({ state: "detached" });
    },
  );

  await scenario(
    "system audio lost mid-meeting: the stop is shown, the microphone goes on, and the device's return restarts it",
    async ({ backend, open }) => {
      let outputPresent = true;
      backend.handle("check_system_audio_access", () => outputPresent);
      const main = await openMain(open);
      expect((await startMeeting(main, backend))?.started === true, "did not start");
      await main.getByText("Live", { exact: true }).waitFor();
      const card = main.locator(".bv-meeting__card");
      await card.waitFor();
      const micStops = backend.invokesOf("stop_mic_capture").length;
      // Without a summary window the toasts show in main, after about a second.
      const toastShown = (title) =>
        waitUntil(async () => {
          await main.clock.runFor(300);
          return (await main.getByText(title, { exact: true }).count()) > 0;
        }, title);
      // The output goes away: the back end tries to reconnect, then gives up.
      outputPresent = false;
      await backend.send("main", "audio-device-change-started", { source: "speaker" });
      await main.getByText("Switching audio device…").waitFor();
      await backend.send("main", "audio-capture-integrity-error", {
        source: "speaker",
        reason: "device_recovery_timeout",
        recoverable: false,
        message: "System audio could not reconnect within 30 seconds. Check the output device, then resume capture.",
      });
      await backend.send("main", "capture-stopped", null);
      await main.getByText("Switching audio device…").waitFor({ state: "detached" });
      await main.getByText("· microphone only", { exact: false }).waitFor();
      await toastShown("System audio disconnected");
      expect(backend.invokesOf("stop_mic_capture").length === micStops, "the microphone was stopped");
      const starts = backend.invokesOf("start_system_audio_capture").length;
      await main.clock.runFor(6500);
      expect(backend.invokesOf("start_system_audio_capture").length === starts, "restarted without the device");
      // The device is back: system audio restarts by itself.
      outputPresent = true;
      await waitUntil(async () => {
        await main.clock.runFor(500);
        return backend.invokesOf("start_system_audio_capture").length === starts + 1;
      }, "the restart");
      await toastShown("System audio reconnected");
      await main.getByText("· microphone only", { exact: false }).waitFor({ state: "detached" });
      await main.getByText("Live", { exact: true }).waitFor();
    },
  );

  await scenario(
    "a start request left pending starts the meeting; the summary window's stop ends it",
    async ({ backend, open }) => {
      let pending = true;
      backend.handle("take_pending_start_capture_request", () => {
        const was = pending;
        pending = false;
        return was;
      });
      const main = await open("main", { clock: true });
      await waitUntil(() => startResults(backend).length === 1, "capture-start-result");
      expect(startResults(backend)[0]?.started === true, JSON.stringify(startResults(backend)[0]));
      await liveState(backend);
      await backend.send("main", "request-stop-capture", null);
      await waitUntil(async () => {
        await main.clock.runFor(200);
        return backend.invokesOf("end_meeting_session").length === 1;
      }, "the stop");
      const polls = backend.invokesOf("take_pending_start_capture_request").length;
      await main.clock.runFor(5100);
      await waitUntil(
        () => backend.invokesOf("take_pending_start_capture_request").length > polls,
        "the next poll 5 s later",
      );
      expect(startResults(backend).length === 1, "started again without a request");
    },
  );

  await scenario("a resumed card's verified speaker is handed to the summary window", async ({ backend, open }) => {
    backend.handle("db_get_conversation_by_id", (args) => ({
      id: args.id,
      title: "One to one",
      createdAt: 1,
      updatedAt: 2,
      transcript: [{ id: "a", text: "[Mic] hello", timestamp: 1000 }],
      messages: [{ role: "system", content: "[Meeting Meta] Verified speaker name: ana", timestamp: 5 }],
    }));
    backend.handle("get_speakers", () => ({ speakers: [{ id: "spk-1", name: "Ana" }], total: 1 }));
    await openMain(open);
    await backend.send("main", "request-resume-session", { conversationId: "sysaudio_conv_2_bcd", requestId: "r2" });
    await waitUntil(() => startResults(backend).length === 1, "capture-start-result");
    await waitUntil(() => backend.invokesOf("db_record_meeting_speaker").length === 1, "the meeting's speaker link");
    expect(
      JSON.stringify(backend.invokesOf("db_record_meeting_speaker")[0].args) ===
        JSON.stringify({ conversationId: "sysaudio_conv_2_bcd", speakerId: "spk-1" }),
      JSON.stringify(backend.invokesOf("db_record_meeting_speaker")[0].args),
    );
    const handed = backend.log.find(
      (e) => e.cmd === "plugin:event|emit_to" && e.args.event === "meeting-speaker-verified",
    );
    expect(handed?.args.payload?.speakerName === "Ana", JSON.stringify(handed?.args));
  });

  await scenario(
    "the replay harness replays a recorded meeting to its end marker",
    async ({ backend, context, open }) => {
      const t0 = 1_700_000_000_000;
      const recorded = {
        id: "rec-1",
        title: "Pricing call",
        createdAt: t0,
        updatedAt: t0,
        meetingId: null,
        transcript: [
          { id: "a", text: "[Mic] Thanks for joining.", timestamp: t0 + 1000 },
          { id: "b", text: "[Speaker] Happy to. What does the plan cost?", timestamp: t0 + 4000 },
          { id: "c", text: "[Mic] Forty a seat, billed yearly.", timestamp: t0 + 9000 },
          { id: "d", text: "[Speaker] We have twelve seats.", timestamp: t0 + 12_000 },
        ],
        messages: [],
      };
      backend.handle("dev_replay_config", () =>
        JSON.stringify({
          conversationId: "rec-1",
          settleMs: 50,
          triggers: [
            { action: "typed", text: "What did they ask about?", afterLines: 4 },
            { action: "assist", afterLines: 2 },
          ],
        }),
      );
      backend.handle("db_get_conversation_by_id", (args) => (args.id === "rec-1" ? recorded : null));
      const written = [];
      backend.handle("dev_replay_write_results", (args) => {
        written.push(JSON.parse(args.json));
        return null;
      });
      // The meeting's assistant as the worker answers: the whole answer as the command's result.
      let offset = 0;
      backend.handle("meeting_pi_sync", () => ({ nextOffset: (offset += 100), revision: "r", contextChars: offset }));
      backend.handle("prepare_mode_context_workspace", () => ({ revision: "sources-1" }));
      backend.handle("append_meeting_context_journal", () => ({ accepted: 1 }));
      backend.handle("write_participant_dossier", () => ({ path: "/tmp/p.md", bytesWritten: 1, replaced: false }));
      backend.handle("db_get_speaker_context_markdown", () => "");
      let asked = 0;
      backend.handle("meeting_pi_prompt", () => `Stand-in answer ${++asked}.`);
      await context.addInitScript(() => {
        window.localStorage.setItem("use_screen_on_send", "false");
        window.addEventListener("brisvale-replay-done", () => (window.__replayDone = true));
      });
      const main = await openMain(open, { clock: false });
      expect((await startMeeting(main, backend))?.started === true, "did not start");
      const replayLines = () =>
        backend
          .invokesOf("dev_log")
          .map((e) => String(e.args.line))
          .filter((line) => line.startsWith("[Replay] "));
      await waitUntil(
        () => replayLines().includes("[Replay] done results=2"),
        `the end marker: ${replayLines().join(" | ")}`,
        60_000,
      );
      expect(replayLines().includes("[Replay] start lines=4 triggers=2"), replayLines().join(" | "));
      expect(replayLines().includes("[Replay] meeting stopped"), replayLines().join(" | "));
      await waitUntil(() => main.evaluate(() => window.__replayDone === true), "the page's done event");
      const results = written.at(-1);
      expect(Array.isArray(results) && results.length === 2, JSON.stringify(written));
      const [first, second] = results;
      expect(
        first.action === "assist" &&
          first.afterLines === 2 &&
          first.at === "00:03" &&
          first.answer === "Stand-in answer 1.",
        JSON.stringify(first),
      );
      expect(
        second.typed === "What did they ask about?" &&
          second.instruction === "What did they ask about?" &&
          second.answer === "Stand-in answer 2." &&
          second.lastLines.length === 4,
        JSON.stringify(second),
      );
      // The meeting ended, and the recorded lines were saved in its transcript.
      await waitUntil(
        () => emitted(backend, "meeting-state-changed").at(-1)?.live === false,
        "the meeting's end",
        20_000,
      );
      const saved = () =>
        backend
          .invokesOf("db_append_conversation_transcript")
          .flatMap((e) => e.args.progress?.transcriptEntries ?? [])
          .map((entry) => entry.text);
      await waitUntil(
        () => recorded.transcript.every((l) => saved().includes(l.text)),
        `the saved lines ${JSON.stringify(saved())}`,
        20_000,
      );
    },
  );

  await scenario("axe finds nothing serious on the assist bar during a meeting", async ({ backend, open, stt }) => {
    const main = await openMain(open);
    await startMeeting(main, backend);
    await waitUntil(() => stt.sockets.some((s) => s.lane === "mic"), "the microphone lane");
    stt.sockets.find((s) => s.lane === "mic").ws.send(JSON.stringify({ text: "Hello there.", is_final: true }));
    await main.clock.runFor(1500);
    await main.getByText("Hello there.").waitFor();
    const results = await new AxeBuilder({ page: main }).analyze();
    const serious = results.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
    expect(serious.length === 0, serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(" ")}`).join("; "));
  });

  await scenario(
    "the assist bar shows the live transcript with names and open partials",
    async ({ backend, open, stt }) => {
      const main = await openMain(open);
      await startMeeting(main, backend);
      await waitUntil(() => stt.sockets.filter((s) => s.lane !== "single").length === 2, "both lanes");
      const lane = (name) => stt.sockets.find((s) => s.lane === name).ws;
      lane("mic").send(JSON.stringify({ text: "Morning everyone, shall we start with the roadmap?", is_final: true }));
      await main.clock.runFor(1500);
      lane("speaker").send(JSON.stringify({ text: "Yes, the beta ships on Friday.", is_final: true }));
      await main.clock.runFor(1500);
      lane("speaker").send(JSON.stringify({ text: "[R2] And the docs are almost", is_final: false }));
      lane("mic").send(JSON.stringify({ text: "[Mic] Great, then", is_final: false }));
      await main.getByText("the beta ships on Friday.").waitFor();
      await main.getByText("And the docs are almost").waitFor();
      const before = await main.locator(".bv-meeting__lines").innerText();
      expect(
        before.includes("Speaker 2") && before.includes("You") && !before.includes("[Speaker]"),
        `lines: ${before}`,
      );
      // A low-confidence identity never names a voice; a high-confidence one does.
      await backend.send("main", "diarization-identity", {
        cluster_id: "R2",
        speaker_name: "Sam",
        high_confidence: false,
      });
      await main.clock.runFor(100);
      expect(!(await main.locator(".bv-meeting__lines").innerText()).includes("Sam"), "named at low confidence");
      await backend.send("main", "diarization-identity", {
        cluster_id: "R2",
        speaker_name: "Lee",
        high_confidence: true,
      });
      await waitUntil(async () => (await main.locator(".bv-meeting__lines").innerText()).includes("Lee"), "R2 named");
      const lines = await main.locator(".bv-meeting__line").count();
      expect(lines === 4, `${lines} lines shown`);
      await main.clock.runFor(65_000);
      await main.getByText(/^01:[0-5]\d$/).waitFor();
      if (shotsDir !== undefined) {
        mkdirSync(shotsDir, { recursive: true });
        await main.screenshot({ path: join(shotsDir, "assist-bar-meeting.png") });
      }
    },
  );
} finally {
  await browser.close();
  await server.close();
  bundle.done();
}

await check("every recorded invoke sends only argument keys the command table reads", () => {
  const table = readCommandTable(join(uiRoot, "..", "src", "runtime", "command_groups"));
  expect(table.size > 50, `read ${table.size} commands`);
  const problems = argumentMismatches(table, allInvokes);
  expect(problems.length === 0, problems.join("; "));
});

if (invokesFile !== undefined) writeFileSync(invokesFile, JSON.stringify(allInvokes, null, 1));
const failed = checks.filter((c) => !c.ok).length;
console.log(`${checks.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
