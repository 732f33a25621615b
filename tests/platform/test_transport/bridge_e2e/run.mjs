// Drives the bridge end-to-end test: builds the test page, starts e2e_host (the real
// router behind the WebSocket test transport), opens the page in headless Chromium as the
// windows "main" and "summary", runs the page's steps and prints one line per check, then
// "N passed, M failed". Exits non-zero on any failure.
//
//   node run.mjs <path of e2e_host> <folder for the built page>
/* global process, console, window */
import { rmSync } from "node:fs";
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { buildPage, onPages, privateWorld, runDriver, startHost, stopHost, withTimeout } from "../../../support/e2e/driver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [hostPath, pageDir] = process.argv.slice(2);
if (hostPath === undefined || pageDir === undefined) {
  console.error("usage: node run.mjs <e2e_host> <page folder>");
  process.exit(2);
}

async function steps({ main, summary }) {
  const checks = [];
  for (const [label, page] of [
    ["main", main],
    ["summary", summary],
  ]) {
    const ready = await withTimeout(
      page.evaluate(() => window.__e2e.ready()),
      "readiness",
    );
    checks.push({ name: `${label}: the WebSocket transport is ready`, ok: ready === true, detail: String(ready) });
    await withTimeout(
      page.evaluate(() => window.__e2e.listenAll()),
      "listening",
    );
  }
  checks.push(
    ...(await withTimeout(
      main.evaluate((hold) => window.__e2e.commands(hold), true),
      "commands in main",
    )),
  );
  checks.push(
    ...(await withTimeout(
      summary.evaluate((hold) => window.__e2e.commands(hold), false),
      "commands in summary",
    )),
  );

  await withTimeout(
    main.evaluate(() => window.__e2e.broadcast()),
    "broadcast",
  );
  await withTimeout(
    summary.evaluate(() => window.__e2e.noteToMain()),
    "note to main",
  );
  const ticks = [1, 2, 3].map((n) => ({ event: "e2e-tick", payload: { n } }));
  const note = { event: "e2e-note", payload: { from: "summary" } };
  const done = { event: "e2e-done", payload: { from: "summary" } };
  checks.push(
    ...(await withTimeout(
      main.evaluate((e) => window.__e2e.events(e), [...ticks, note, done]),
      "events in main",
    )),
  );
  checks.push(
    ...(await withTimeout(
      summary.evaluate((e) => window.__e2e.events(e), [...ticks, done]),
      "events in summary",
    )),
  );
  return checks;
}

async function main() {
  await buildPage(here, pageDir, "bridge end-to-end");
  // Private home and XDG folders: the host keeps its database there, not in the user's.
  const world = privateWorld("bv-e2e-");
  const { host, ready } = startHost(hostPath, pageDir, { env: world.env });
  try {
    return await onPages(await ready, ["main", "summary"], "__e2e", steps);
  } finally {
    await stopHost(host);
    rmSync(world.root, { recursive: true, force: true });
  }
}

runDriver("bridge", main);
