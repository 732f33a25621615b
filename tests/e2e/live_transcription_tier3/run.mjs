// Drives the live-transcription end-to-end test: makes the two-voice espeak-ng
// conversation (live_meeting_app/conversation.py), builds the page, starts
// live_transcription_tier3_host, opens the page in headless Chromium as "main", starts
// the meeting's intake, lanes and system-audio capture there, has the host play the
// conversation into the default output, and checks the channel's acknowledgement window,
// what the speech-to-text stand-in received, and the transcript's lines. Prints one line
// per check, then "N passed, M failed".
//
//   node run.mjs <path of live_transcription_tier3_host> <folder for the built page>
/* global process, console, setTimeout, window */
import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { dirname, join, resolve as resolvePath } from "node:path";
import { fileURLToPath } from "node:url";
import {
  buildPage,
  onPage,
  privateWorld,
  runDriver,
  startHost,
  stopHost,
  withTimeout,
} from "../../support/e2e/driver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [hostPath, pageDir] = process.argv.slice(2).map((arg) => resolvePath(arg));
if (hostPath === undefined || pageDir === undefined) {
  console.error("usage: node run.mjs <live_transcription_tier3_host> <page folder>");
  process.exit(2);
}

// One stand-in frame: 512 samples at 16 kHz.
const frameSeconds = 0.032;
// Frames the stand-in waits after the last speech frame before it ends a segment.
const hangOverFrames = 12;
// How far a segment's start and length may differ from its utterance's (playback
// and capture buffers, resampling, and the stand-in's energy threshold against the
// file's own).
const slackSeconds = 0.5;

// The conversation from the live meeting test's fixture: the WAV, where each utterance
// is audible, and the utterances' texts.
function conversation(folder) {
  const script = [
    "import json, sys",
    "from pathlib import Path",
    "sys.path.insert(0, sys.argv[1])",
    "from conversation import UTTERANCES, make_conversation",
    "wav, spans = make_conversation(Path(sys.argv[2]))",
    "print(json.dumps({'wav': str(wav), 'spans': spans, 'texts': [t for _, t in UTTERANCES]}))",
  ].join("\n");
  const out = execFileSync("python3", ["-c", script, join(here, "..", "live_meeting_app"), folder], {
    encoding: "utf8",
  });
  return JSON.parse(out);
}

// Lines the host answers, matched to the request waiting for their first word.
function hostDialogue() {
  const waiting = [];
  const onLine = (line) => {
    const at = waiting.findIndex((w) => line.startsWith(w.prefix));
    if (at < 0) return false;
    const [w] = waiting.splice(at, 1);
    w.resolve(line.slice(w.prefix.length).trim());
    return true;
  };
  const ask = (host, line, prefix, ms = 30_000) => {
    const answer = new Promise((resolve) => waiting.push({ prefix, resolve }));
    host.stdin.write(`${line}\n`);
    return withTimeout(answer, line.split(" ")[0], ms);
  };
  return { onLine, ask };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The host's report once every batch sent is acknowledged (or after `ms`).
async function settledReport(host, ask, ms = 10_000) {
  const end = Date.now() + ms;
  for (;;) {
    const report = JSON.parse(await ask(host, "REPORT", "REPORT"));
    const c = report.channel;
    if ((c.batches > 0 && c.lastAcked === c.lastSent) || Date.now() > end) return report;
    await sleep(100);
  }
}

// The speech segments the stand-in found on one connection: where each starts (s after
// the first one's start) and how long it is (s, without the hang-over).
function segmentTimes(connection) {
  const first = connection.segments[0]?.[0] ?? 0;
  return connection.segments.map(([from, after]) => ({
    at: (from - first) * frameSeconds,
    length: Math.max(0, after - from - hangOverFrames) * frameSeconds,
  }));
}

function standInChecks(stt, spans) {
  const checks = [];
  const check = (name, ok, detail) => checks.push({ name, ok, detail: JSON.stringify(detail) });
  const summary = stt.map(({ segments: _segments, ...rest }) => rest);
  check(
    "the stand-in accepts every connection and gets whole 1024-byte frames",
    stt.length > 0 && stt.every((c) => c.accepted && c.oddFrames === 0),
    summary,
  );
  const speaker = stt.filter((c) => c.lane === "speaker");
  check("the speaker lane keeps one connection for the whole meeting", speaker.length === 1, summary);
  // The utterances' places and lengths in the file; the stand-in must find the same
  // pattern in what it received, so no audio was lost, repeated or reordered.
  const expected = spans.map(([from, to]) => ({ at: from - spans[0][0], length: to - from }));
  const heard = speaker.length === 1 ? segmentTimes(speaker[0]) : [];
  const close = (a, b) => Math.abs(a.at - b.at) <= slackSeconds && Math.abs(a.length - b.length) <= slackSeconds;
  const shown = (list) => list.map(({ at, length }) => `${at.toFixed(2)}+${length.toFixed(2)}`);
  check(
    "the stand-in hears one speech segment per utterance, at its place in the conversation",
    heard.length === expected.length && heard.every((segment, i) => close(segment, expected[i])),
    { heard: shown(heard), expected: shown(expected) },
  );
  return checks;
}

function channelChecks(channel) {
  const checks = [];
  const check = (name, ok, detail) => checks.push({ name, ok, detail: JSON.stringify(detail) });
  check(
    "every batch the back end sends is whole and in sequence on one registration",
    channel.registrations === 1 && channel.batches > 0 && channel.faults.length === 0,
    channel,
  );
  // The host hands each acknowledgement on late, so the window fills.
  check(
    "the back end fills the credit window while acknowledgements lag, and never sends past it",
    channel.maxOutstanding === channel.window,
    { maxOutstanding: channel.maxOutstanding, window: channel.window },
  );
  check(
    "every batch sent is acknowledged",
    channel.lastAcked === channel.lastSent && channel.outstanding === 0 && channel.acks > 0,
    { lastSent: channel.lastSent, lastAcked: channel.lastAcked, acks: channel.acks },
  );
  return checks;
}

async function main() {
  const world = privateWorld("bv-live-tier3-");
  try {
    const talk = conversation(join(world.root, "conversation"));
    await buildPage(here, pageDir, "live transcription end-to-end");
    const { onLine, ask } = hostDialogue();
    const { host, ready } = startHost(hostPath, pageDir, { env: world.env, onLine });
    try {
      const server = await ready;
      const scripted = await ask(host, `SCRIPT ${JSON.stringify({ texts: { speaker: talk.texts } })}`, "SCRIPT ");
      if (scripted !== "ok") throw new Error(`the stand-in refused its script: ${scripted}`);
      return await onPage(server, "__live", async (page) => {
        const checks = await withTimeout(
          page.evaluate(() => window.__live.start()),
          "the meeting's start",
          30_000,
        );
        const played = await ask(host, `PLAY ${talk.wav}`, "PLAYED", 90_000);
        checks.push({
          name: "paplay plays the conversation into the default output",
          ok: played === "0",
          detail: played,
        });
        const lines = await page.evaluate((count) => window.__live.lines(count, 20_000), talk.texts.length);
        await withTimeout(
          page.evaluate(() => window.__live.stopCapture()),
          "the capture's stop",
          15_000,
        );
        const report = await settledReport(host, ask);
        const expected = talk.texts.map((text) => `[Speaker] ${text}`);
        checks.push({
          name: "one prefixed line per utterance comes back, in order",
          ok: JSON.stringify(lines) === JSON.stringify(expected),
          detail: JSON.stringify({ lines, expected }),
        });
        checks.push(...channelChecks(report.channel), ...standInChecks(report.stt, talk.spans));
        const problems = await withTimeout(
          page.evaluate(() => window.__live.close()),
          "the channel's release",
          15_000,
        );
        checks.push({
          name: "no failed call, toast or session error on the way",
          ok: problems.failedCalls.length === 0 && problems.toasts.length === 0 && problems.sessionErrors.length === 0,
          detail: JSON.stringify(problems),
        });
        return checks;
      });
    } finally {
      await stopHost(host);
    }
  } finally {
    rmSync(world.root, { recursive: true, force: true });
  }
}

runDriver("live transcription", main, 150_000);
