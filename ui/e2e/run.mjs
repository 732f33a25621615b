// Drives the bridge end-to-end test: builds the test page, starts e2e_host (the real
// router behind the WebSocket test transport), opens the page in headless Chromium as the
// windows "main" and "summary", runs the page's steps and prints one line per check, then
// "N passed, M failed". Exits non-zero on any failure.
//
//   node ui/e2e/run.mjs <path of e2e_host> <folder for the built page>
/* global process, console, setTimeout, clearTimeout, window */
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const ui = dirname(here);
const [hostArg, pageArg] = process.argv.slice(2);
if (hostArg === undefined || pageArg === undefined) {
  console.error("usage: node run.mjs <e2e_host> <page folder>");
  process.exit(2);
}
const hostPath = hostArg;
const pageDir = pageArg;

/** @typedef {{ name: string, ok: boolean, detail: string }} Check */
/** @typedef {{ port: number, token: string }} Server */

const stepTimeoutMs = 20_000;
const overallTimeoutMs = 120_000;

/**
 * @template T
 * @param {Promise<T>} promise
 * @param {string} what
 * @returns {Promise<T>}
 */
function withTimeout(promise, what, ms = stepTimeoutMs) {
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  /** @type {Promise<never>} */
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

function buildPage() {
  const vite = join(ui, "node_modules", "vite", "bin", "vite.js");
  const built = spawnSync(
    process.execPath,
    [vite, "build", "--config", join(here, "vite.config.ts"), "--outDir", pageDir],
    { cwd: ui, stdio: "inherit" },
  );
  if (built.status !== 0) throw new Error(`building the test page failed (${built.status ?? built.signal})`);
}

function startHost() {
  /** @type {import("node:child_process").ChildProcessByStdio<import("node:stream").Writable, import("node:stream").Readable, null>} */
  const host = spawn(hostPath, [pageDir], { stdio: ["pipe", "pipe", "inherit"] });
  /** @type {Promise<Server>} */
  const ready = new Promise((resolve, reject) => {
    const lines = createInterface({ input: host.stdout });
    lines.on("line", (line) => {
      const match = /^READY (\d+) ([0-9a-f]+)$/.exec(line);
      if (match) resolve({ port: Number(match[1]), token: match[2] ?? "" });
      else console.log(`host: ${line}`);
    });
    host.on("exit", (code, signal) => reject(new Error(`e2e_host ended early (${code ?? signal})`)));
    host.on("error", reject);
  });
  return { host, ready: withTimeout(ready, "e2e_host to be ready", 30_000) };
}

/** @param {ReturnType<typeof startHost>["host"]} host */
async function stopHost(host) {
  if (host.exitCode !== null || host.signalCode !== null) return;
  /** @type {Promise<void>} */
  const exited = new Promise((resolve) => host.on("exit", () => resolve()));
  host.stdin.end();
  try {
    await withTimeout(exited, "e2e_host to exit", 10_000);
  } catch {
    host.kill("SIGKILL");
    await exited;
  }
}

/**
 * @param {import("playwright-core").BrowserContext} context
 * @param {Server} server
 * @param {string} label
 * @param {string[]} pageErrors
 */
async function openWindow(context, server, label, pageErrors) {
  const page = await context.newPage();
  page.on("pageerror", (error) => pageErrors.push(`${label}: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warning") console.log(`${label} console: ${message.text()}`);
  });
  const query = new URLSearchParams({ bvws: String(server.port), token: server.token, label });
  await page.goto(`http://127.0.0.1:${server.port}/index.html?${query.toString()}`);
  await page.waitForFunction(() => window.__e2e !== undefined, null, { timeout: stepTimeoutMs });
  return page;
}

/**
 * @param {Server} server
 * @returns {Promise<Check[]>}
 */
async function runChecks(server) {
  const profile = mkdtempSync(join(tmpdir(), "bv-e2e-chromium-"));
  // A persistent context on a fresh profile folder: nothing carries over between runs.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  /** @type {Check[]} */
  const checks = [];
  /** @type {string[]} */
  const pageErrors = [];
  try {
    const main = await openWindow(context, server, "main", pageErrors);
    const summary = await openWindow(context, server, "summary", pageErrors);

    for (const [label, page] of /** @type {const} */ ([
      ["main", main],
      ["summary", summary],
    ])) {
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
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
  checks.push({ name: "no uncaught errors in the pages", ok: pageErrors.length === 0, detail: pageErrors.join("; ") });
  return checks;
}

async function main() {
  buildPage();
  const { host, ready } = startHost();
  /** @type {Check[]} */
  let checks;
  try {
    checks = await runChecks(await ready);
  } finally {
    await stopHost(host);
  }
  let failed = 0;
  for (const check of checks) {
    if (check.ok) {
      console.log(`ok   ${check.name}`);
    } else {
      failed += 1;
      console.log(`FAIL ${check.name}: ${check.detail}`);
    }
  }
  console.log(`${checks.length - failed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

const overall = setTimeout(() => {
  console.error(`the end-to-end run took longer than ${overallTimeoutMs / 1000} s`);
  process.exit(1);
}, overallTimeoutMs);
overall.unref();

main().then(
  (code) => process.exit(code),
  (error) => {
    console.error(error instanceof Error ? (error.stack ?? error.message) : String(error));
    console.log("0 passed, 1 failed");
    process.exit(1);
  },
);
