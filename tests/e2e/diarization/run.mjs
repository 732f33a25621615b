// Drives the live speaker timeline end-to-end test: builds the test page, starts
// diarization_e2e_host (the application's command table and router behind the WebSocket
// test transport, diarization with a stub speaker model), opens the page in headless
// Chromium, lets it listen for "diarization-timeline" through the interface's bridge,
// has the host play its scripted three-voice stream, and prints one line per check,
// then "N passed, M failed".
//
//   node run.mjs <path of diarization_e2e_host> <folder for the built page>
/* global process, console, setTimeout, clearTimeout, window */
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve as resolvePath } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "..", "..", "..");
const ui = join(repo, "ui");
const { chromium } = createRequire(join(ui, "package.json"))("playwright-core");
const [hostPath, pageArg] = process.argv.slice(2);
const pageDir = pageArg === undefined ? undefined : resolvePath(pageArg);
if (hostPath === undefined || pageDir === undefined) {
  console.error("usage: node run.mjs <diarization_e2e_host> <page folder>");
  process.exit(2);
}

function withTimeout(promise, what, ms = 30_000) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// The page is built with the interface's own vite, configured here (a config file
// in this folder could not resolve the interface's packages).
async function buildPage() {
  const uiRequire = createRequire(join(ui, "package.json"));
  const { build } = await import(pathToFileURL(uiRequire.resolve("vite")).href);
  await build({
    configFile: false,
    root: here,
    base: "./",
    define: { __BV_TEST_TRANSPORTS__: JSON.stringify(true) },
    logLevel: "warn",
    build: { outDir: pageDir, emptyOutDir: true },
  });
}

function startHost() {
  const host = spawn(hostPath, [pageDir], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  let playedLine;
  const played = new Promise((resolve) => {
    playedLine = resolve;
  });
  const ready = new Promise((resolve, reject) => {
    const lines = createInterface({ input: host.stdout });
    lines.on("line", (line) => {
      const match = /^READY (\d+) ([0-9a-f]+)$/.exec(line);
      const playedMatch = /^PLAYED (\d+) (\d+)$/.exec(line);
      if (match) resolve({ port: Number(match[1]), token: match[2] ?? "" });
      else if (playedMatch)
        playedLine({
          accepted: Number(playedMatch[1]),
          dropped: Number(playedMatch[2]),
        });
      else console.log(`host: ${line}`);
    });
    host.on("exit", (code, signal) =>
      reject(new Error(`diarization_e2e_host ended early (${code ?? signal})`)),
    );
    host.on("error", reject);
  });
  return {
    host,
    ready: withTimeout(ready, "diarization_e2e_host to be ready", 60_000),
    played,
  };
}

async function stopHost(host) {
  if (host.exitCode !== null || host.signalCode !== null) return;
  const exited = new Promise((resolve) => host.on("exit", () => resolve()));
  host.stdin.end();
  try {
    await withTimeout(exited, "diarization_e2e_host to exit", 10_000);
  } catch {
    host.kill("SIGKILL");
    await exited;
  }
}

async function runChecks(server, host, played) {
  const profile = mkdtempSync(join(tmpdir(), "bv-diarization-e2e-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
    ],
  });
  const errors = [];
  try {
    const page = await context.newPage();
    page.on("pageerror", (error) => errors.push(error.message));
    const query = new URLSearchParams({
      bvws: String(server.port),
      token: server.token,
      label: "main",
    });
    await page.goto(
      `http://127.0.0.1:${server.port}/index.html?${query.toString()}`,
    );
    await page.waitForFunction(() => window.__timeline !== undefined, null, {
      timeout: 30_000,
    });
    const checks = await withTimeout(
      page.evaluate(() => window.__timeline.start()),
      "the page to listen",
    );
    host.stdin.write("play\n");
    const counts = await withTimeout(played, "the scripted stream", 60_000);
    checks.push({
      name: "the host's tap took every frame",
      ok: counts.accepted === 18 * 102 && counts.dropped === 0,
      detail: JSON.stringify(counts),
    });
    checks.push(
      ...(await withTimeout(
        page.evaluate(() => window.__timeline.check()),
        "the timeline checks",
        60_000,
      )),
    );
    checks.push({
      name: "no uncaught errors in the page",
      ok: errors.length === 0,
      detail: errors.join("; "),
    });
    return checks;
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

async function main() {
  await buildPage();
  const { host, ready, played } = startHost();
  let checks;
  try {
    checks = await runChecks(await ready, host, played);
  } finally {
    await stopHost(host);
  }
  let failed = 0;
  for (const check of checks) {
    if (check.ok) console.log(`ok   ${check.name}`);
    else {
      failed += 1;
      console.log(`FAIL ${check.name}: ${check.detail}`);
    }
  }
  console.log(`${checks.length - failed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

const overall = setTimeout(() => {
  console.error("the speaker timeline end-to-end run took longer than 170 s");
  process.exit(1);
}, 170_000);
overall.unref();

main().then(
  (code) => process.exit(code),
  (error) => {
    console.error(
      error instanceof Error ? (error.stack ?? error.message) : String(error),
    );
    console.log("0 passed, 1 failed");
    process.exit(1);
  },
);
