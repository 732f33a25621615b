// Drives the speaker end-to-end test: builds the test page, starts speaker_e2e_host
// (the application's command table behind the WebSocket test transport), opens the
// page in headless Chromium, enrols a generated 6 s clip, lists and renames the person
// through the interface's bridge, adds a person from a file of each format the
// participants page offers (made here with sox and GStreamer), and prints one line per
// check, then "N passed, M failed".
//
//   node run.mjs <path of speaker_e2e_host> <folder for the built page>
/* global process, console, window, Buffer */
import { execFileSync } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { buildPage, onPage, privateWorld, runDriver, startHost, stopHost, withTimeout } from "../../support/e2e/driver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [hostPath, pageDir] = process.argv.slice(2);
if (hostPath === undefined || pageDir === undefined) {
  console.error("usage: node run.mjs <speaker_e2e_host> <page folder>");
  process.exit(2);
}

// 6 s of 16 kHz mono 16-bit audio: two tones and a little hiss.
function clipBase64() {
  const n = 96000;
  const data = Buffer.alloc(44 + n * 2);
  data.write("RIFF", 0);
  data.writeUInt32LE(36 + n * 2, 4);
  data.write("WAVEfmt ", 8);
  data.writeUInt32LE(16, 16);
  data.writeUInt16LE(1, 20);
  data.writeUInt16LE(1, 22);
  data.writeUInt32LE(16000, 24);
  data.writeUInt32LE(32000, 28);
  data.writeUInt16LE(2, 32);
  data.writeUInt16LE(16, 34);
  data.write("data", 36);
  data.writeUInt32LE(n * 2, 40);
  let seed = 1;
  for (let i = 0; i < n; i += 1) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const t = i / 16000;
    const v = 0.3 * Math.sin(2 * Math.PI * 150 * t) + 0.2 * Math.sin(2 * Math.PI * 465 * t) + (seed / 2147483648 - 0.5) * 0.05;
    data.writeInt16LE(Math.round(v * 32767), 44 + i * 2);
  }
  return data.toString("base64");
}

// The clip as a file of every format the participants page offers: the WAV itself,
// FLAC and Ogg Vorbis by sox, MP3 and M4A (AAC) by GStreamer.
function clipFiles(folder) {
  const wav = join(folder, "voice.wav");
  writeFileSync(wav, Buffer.from(clipBase64(), "base64"));
  const files = { wav };
  for (const format of ["flac", "ogg"]) {
    files[format] = join(folder, `voice.${format}`);
    execFileSync("sox", [wav, files[format]]);
  }
  for (const [format, encoder] of [["mp3", ["lamemp3enc"]], ["m4a", ["avenc_aac", "!", "mp4mux"]]]) {
    files[format] = join(folder, `voice.${format}`);
    execFileSync("gst-launch-1.0", ["-q", "filesrc", `location=${wav}`, "!", "wavparse", "!", "audioconvert", "!",
      ...encoder, "!", "filesink", `location=${files[format]}`]);
  }
  return files;
}

async function main() {
  await buildPage(here, pageDir, "speakers end-to-end");
  // Private home and XDG folders: the host keeps its database there, not in the user's.
  const world = privateWorld("bv-e2e-");
  const files = clipFiles(world.root);
  const { host, ready } = startHost(hostPath, pageDir, { env: world.env });
  try {
    return await onPage(await ready, "__speakers", (page) =>
      withTimeout(
        page.evaluate(([clip, paths]) => window.__speakers.run(clip, paths), [clipBase64(), files]),
        "the speaker steps",
        120_000,
      ),
    );
  } finally {
    await stopHost(host);
    rmSync(world.root, { recursive: true, force: true });
  }
}

runDriver("speaker", main);
