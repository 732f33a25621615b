// Live transcription in headless Chromium against the devserver's speech-to-text stand-in:
// builds the test page, starts brisvale-devserver, opens a meeting session, and drives the
// interface's lane pair and audio-ingest worker in the page. Prints one line per check,
// then "N passed, M failed"; exits non-zero on any failure.
//
//   node ui/harness/live-stt.mjs <path of brisvale-devserver>
/* global process, console, setTimeout, fetch, window */
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, serveFolder } from "./pages.mjs";

const ui = dirname(dirname(fileURLToPath(import.meta.url)));
const pageSource = join(ui, "live-e2e");
const devserverPath = process.argv[2];
if (devserverPath === undefined) {
  console.error("usage: node live-stt.mjs <brisvale-devserver>");
  process.exit(2);
}

const checks = [];
async function check(name, body) {
  try {
    await body();
    checks.push(true);
    console.log(`ok   ${name}`);
  } catch (error) {
    checks.push(false);
    console.log(`FAIL ${name}: ${String(error?.message ?? error)}`);
  }
}

function expect(condition, what) {
  if (!condition) throw new Error(what);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(read, predicate, what, ms = 15_000) {
  const start = Date.now();
  for (;;) {
    const value = await read();
    if (predicate(value)) return value;
    if (Date.now() - start > ms) throw new Error(`timed out: ${what}; last ${JSON.stringify(value)?.slice(0, 600)}`);
    await sleep(50);
  }
}

const work = mkdtempSync(join(tmpdir(), "bv-live-e2e-"));
const pageDir = join(work, "page");
const portFile = join(work, "port");

const vite = join(ui, "node_modules", "vite", "bin", "vite.js");
const built = spawnSync(
  process.execPath,
  // A folder of its own: other tests may build at the same time.
  [vite, "build", "--config", join(pageSource, "vite.config.ts"), "--outDir", pageDir, "--bypass-lock"],
  {
    cwd: ui,
    stdio: ["ignore", "ignore", "inherit"],
  },
);
if (built.status !== 0) throw new Error(`building the test page failed (${built.status ?? built.signal})`);

const devserver = spawn(devserverPath, ["--port", "0", "--port-file", portFile], {
  stdio: ["ignore", "ignore", "inherit"],
});
await waitFor(
  () => existsSync(portFile) && readFileSync(portFile, "utf8").endsWith("\n"),
  (ready) => ready,
  "the devserver to listen",
);
const port = Number(readFileSync(portFile, "utf8").trim());
const api = `http://127.0.0.1:${port}`;
const wsBase = `ws://127.0.0.1:${port}/api/ai/stt/stream`;

async function startMeeting() {
  const reply = await fetch(`${api}/api/meetings/start`, {
    method: "POST",
    headers: { Authorization: "Bearer dev-access-token", "Content-Type": "application/json" },
    body: "{}",
  });
  return (await reply.json()).meeting_session_token;
}

async function script(body) {
  const reply = await fetch(`${api}/__devserver/stt/script`, { method: "POST", body: JSON.stringify(body) });
  expect(reply.status === 200, `script answered ${reply.status}`);
}

const server = await serveFolder(pageDir);
const browser = await launchBrowser();
const errors = [];
try {
  const page = await browser.newPage();
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${server.base}/index.html`);
  await page.waitForFunction(() => window.__live !== undefined);
  const state = (id) => () => page.evaluate((i) => window.__live.state(i), id);

  await check("the worker and the page thread give identical frames and acknowledgements", async () => {
    const { worker, page: onPage } = await page.evaluate(() => window.__live.framePaths());
    expect(worker.length > 1000, "the worker answered nothing");
    expect(worker === onPage, "the two paths differ");
  });

  await check("each lane's speech comes back as one prefixed line per utterance", async () => {
    await script({});
    const token = await startMeeting();
    const id = await page.evaluate(([url, t]) => window.__live.openPair(url, t), [wsBase, token]);
    await waitFor(
      state(id),
      (s) => s.lanes.mic.socket === "open" && s.lanes.speaker.socket === "open",
      "both lanes open",
    );
    await page.evaluate((i) => window.__live.speak(i, "mic", 40, 30), id);
    await page.evaluate((i) => window.__live.speak(i, "speaker", 50, 30), id);
    const s = await waitFor(state(id), (x) => x.finals.length >= 2, "two finals");
    expect(
      s.finals[0].text === "[Mic] Stand-in transcript: lane mic, segment 1, 1.3 seconds of speech.",
      s.finals[0].text,
    );
    expect(s.finals[1].text.startsWith("[Speaker] Stand-in transcript: lane speaker, segment 1,"), s.finals[1].text);
    expect(
      s.partials.some((p) => p.text.startsWith("[Mic] Stand-in")),
      "no prefixed partial",
    );
    await page.evaluate((i) => window.__live.close(i), id);
  });

  await check(
    "a lane whose connection the stand-in drops mid-turn comes back and repeats no salvaged words",
    async () => {
      await script({ closes: [{ lane: "speaker", after_frames: 30, code: 1011, reason: "stand_in_drop" }] });
      const token = await startMeeting();
      const id = await page.evaluate(([url, t]) => window.__live.openPair(url, t), [wsBase, token]);
      await waitFor(state(id), (s) => s.lanes.speaker.socket === "open", "speaker lane open");
      await page.evaluate((i) => window.__live.speak(i, "speaker", 60, 40), id);
      // The lane's retries back off over about 15 s when a loaded machine makes the first
      // reconnects fail too; the wait covers the whole schedule.
      const s = await waitFor(
        state(id),
        (x) => x.finals.length >= 2 && x.lanes.speaker.socket === "open",
        "salvaged and later finals",
        30_000,
      );
      const [salvaged, next] = s.finals.map((f) => f.text);
      expect(salvaged.startsWith("[Speaker] Stand-in"), `salvaged ${salvaged}`);
      expect(!next.startsWith("[Speaker] Stand-in transcript:"), `repeated the salvaged words: ${next}`);
      expect(s.closes === 0 || s.lanes.speaker.socket === "open", "the pair gave up");
      await page.evaluate((i) => window.__live.close(i), id);
    },
  );

  await check('a 4001 "auth_" close is terminal with its toast', async () => {
    await script({});
    const id = await page.evaluate((url) => window.__live.openPair(url, "not-a-session-token"), wsBase);
    const s = await waitFor(state(id), (x) => x.toasts.length > 0, "the terminal toast");
    expect(s.toasts[0].title === "Transcription stopped", s.toasts[0].title);
    expect(
      s.toasts[0].description ===
        "The transcription service did not accept this meeting. Stop and start the meeting again.",
      s.toasts[0].description,
    );
    expect(
      s.errors.some((e) => e.includes("auth_invalid_token")),
      JSON.stringify(s.errors),
    );
    await sleep(1500);
    const after = await state(id)();
    expect(after.lanes.mic.socket === "closed" && after.lanes.speaker.socket === "closed", "a lane reconnected");
  });

  await check('"lane_superseded" pauses the lane and reclaims it', async () => {
    await script({});
    const token = await startMeeting();
    const id = await page.evaluate(([url, t]) => window.__live.openPair(url, t), [wsBase, token]);
    await waitFor(
      state(id),
      (s) => s.lanes.mic.socket === "open" && s.lanes.speaker.socket === "open",
      "both lanes open",
    );
    await page.evaluate(([url, t]) => window.__live.takeOver(url, t), [`${wsBase}?lane=mic`, token]);
    const s = await waitFor(state(id), (x) => x.toasts.length > 0, "the reclaim toast");
    expect(s.toasts[0].title === "Microphone transcription paused", s.toasts[0].title);
    expect(s.lanes.speaker.socket === "open", "the speaker lane stopped too");
    await page.evaluate((i) => window.__live.close(i), id);
  });
  await check("batches on the channel reach the stand-in through the worker and come back as lines", async () => {
    await script({});
    const token = await startMeeting();
    const id = await page.evaluate(([url, t]) => window.__live.intakeRun(url, t), [wsBase, token]);
    const read = () => page.evaluate((i) => window.__live.intakeState(i), id);
    const s = await waitFor(read, (x) => x.pair.finals.length >= 2, "a line of each source");
    expect(
      s.logs.includes("[Audio IPC] PCM decoding and STT framing moved to audio worker"),
      "the worker was not used",
    );
    expect(
      s.acks.every((a, i) => i === 0 || a > s.acks[i - 1]),
      `acks out of order ${JSON.stringify(s.acks)}`,
    );
    expect(s.acks[s.acks.length - 1] === 819, `last ack ${s.acks[s.acks.length - 1]}`);
    const texts = s.pair.finals.map((f) => f.text);
    expect(texts[0].startsWith("[Mic] Stand-in transcript: lane mic, segment 1,"), JSON.stringify(texts));
    expect(
      texts.some((t) => t.startsWith("[Speaker] Stand-in transcript: lane speaker, segment 1,")),
      JSON.stringify(texts),
    );
  });

  for (const flush of [true, false]) {
    await check(`one connection hands over ${flush ? "with the flush handshake" : "by padding silence"}`, async () => {
      await script({ flush_capable: flush });
      const token = await startMeeting();
      const id = await page.evaluate(([url, t]) => window.__live.openSingle(url, t), [wsBase, token]);
      const read = () => page.evaluate((i) => window.__live.single(i), id);
      await waitFor(read, (s) => s.ready, "the connection to open");
      await page.evaluate((i) => window.__live.speakBoth(i, 90, 60), id);
      const s = await waitFor(read, (x) => x.finals.some((f) => f.startsWith("[Speaker] ")), "a line of each source");
      expect(s.finals[0].startsWith("[Mic] Stand-in transcript: lane none, segment 1,"), JSON.stringify(s.finals));
      const flushes = s.controls.filter((c) => c.includes("flush_handoff"));
      expect(flush ? flushes.length >= 1 : flushes.length === 0, `controls ${JSON.stringify(s.controls)}`);
      await page.evaluate((i) => window.__live.closeSingle(i), id);
    });
  }
  expect(errors.length === 0, `page errors: ${errors.join("; ")}`);
} catch (error) {
  checks.push(false);
  console.log(`FAIL ${String(error?.message ?? error)}`);
} finally {
  await browser.close();
  await server.close();
  devserver.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}

const passed = checks.filter(Boolean).length;
const failed = checks.length - passed;
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
