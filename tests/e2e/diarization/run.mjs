// Drives the live speaker timeline end-to-end test: builds the test page, starts
// diarization_e2e_host (the application's command table and router behind the WebSocket
// test transport, diarization with a stub speaker model), opens the page in headless
// Chromium, lets it listen for "diarization-timeline" through the interface's bridge,
// has the host play its scripted three-voice stream, and prints one line per check,
// then "N passed, M failed".
//
//   node run.mjs <path of diarization_e2e_host> <folder for the built page>
/* global process, console, window */
import { dirname, resolve as resolvePath } from "node:path";
import { fileURLToPath } from "node:url";
import { buildPage, onPage, runDriver, startHost, stopHost, withTimeout } from "../../support/e2e/driver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [hostPath, pageArg] = process.argv.slice(2);
const pageDir = pageArg === undefined ? undefined : resolvePath(pageArg);
if (hostPath === undefined || pageDir === undefined) {
  console.error("usage: node run.mjs <diarization_e2e_host> <page folder>");
  process.exit(2);
}

async function main() {
  await buildPage(here, pageDir, "speaker timeline end-to-end");
  let playedLine;
  const played = new Promise((resolve) => {
    playedLine = resolve;
  });
  const { host, ready } = startHost(hostPath, pageDir, {
    onLine: (line) => {
      const match = /^PLAYED (\d+) (\d+)$/.exec(line);
      if (match) playedLine({ accepted: Number(match[1]), dropped: Number(match[2]) });
      return match !== null;
    },
  });
  try {
    return await onPage(await ready, "__timeline", async (page) => {
      const checks = await withTimeout(page.evaluate(() => window.__timeline.start()), "the page to listen");
      host.stdin.write("play\n");
      const counts = await withTimeout(played, "the scripted stream", 60_000);
      checks.push({
        name: "the host's tap took every frame",
        ok: counts.accepted === 18 * 102 && counts.dropped === 0,
        detail: JSON.stringify(counts),
      });
      checks.push(...(await withTimeout(page.evaluate(() => window.__timeline.check()), "the timeline checks", 60_000)));
      return checks;
    });
  } finally {
    await stopHost(host);
  }
}

runDriver("speaker timeline", main);
