// Drives the retrieval end-to-end test: builds the test page, prepares a private
// home with XDG folders, starts rag_e2e_host (the application's command table
// behind the WebSocket test transport), opens the page in headless Chromium,
// stores entries and reads the two lanes and the meeting search back through the
// interface's bridge, and prints one line per check, then "N passed, M failed".
//
//   node run.mjs <path of rag_e2e_host> <folder for the built page>
/* global process, console, window */
import { rmSync } from "node:fs";
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { buildPage, onPage, privateWorld, runDriver, startHost, stopHost, withTimeout } from "../../support/e2e/driver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [hostPath, pageDir] = process.argv.slice(2);
if (hostPath === undefined || pageDir === undefined) {
  console.error("usage: node run.mjs <rag_e2e_host> <page folder>");
  process.exit(2);
}

async function main() {
  await buildPage(here, pageDir, "retrieval end-to-end");
  const world = privateWorld("bv-rag-e2e-");
  const { host, ready } = startHost(hostPath, pageDir, { env: world.env });
  try {
    return await onPage(await ready, "__retrieval", (page) =>
      withTimeout(page.evaluate(() => window.__retrieval.run()), "the retrieval steps", 90_000),
    );
  } finally {
    await stopHost(host);
    rmSync(world.root, { recursive: true, force: true });
  }
}

runDriver("retrieval", main);
