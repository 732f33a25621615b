// Drives the speaker end-to-end test: builds the test page, starts speaker_e2e_host
// (the application's command table behind the WebSocket test transport), opens the
// page in headless Chromium, enrols a generated 6 s clip, lists and renames the person
// through the interface's bridge, and prints one line per check, then "N passed, M failed".
//
//   node run.mjs <path of speaker_e2e_host> <folder for the built page>
/* global process, console, setTimeout, clearTimeout, window, Buffer */
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "..", "..", "..");
const ui = join(repo, "ui");
const { chromium } = createRequire(join(ui, "package.json"))("playwright-core");
const [hostPath, pageDir] = process.argv.slice(2);
if (hostPath === undefined || pageDir === undefined) {
  console.error("usage: node run.mjs <speaker_e2e_host> <page folder>");
  process.exit(2);
}

function withTimeout(promise, what, ms = 30_000) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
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
  const host = spawn(hostPath, [pageDir], { stdio: ["pipe", "pipe", "inherit"] });
  const ready = new Promise((resolve, reject) => {
    const lines = createInterface({ input: host.stdout });
    lines.on("line", (line) => {
      const match = /^READY (\d+) ([0-9a-f]+)$/.exec(line);
      if (match) resolve({ port: Number(match[1]), token: match[2] ?? "" });
      else console.log(`host: ${line}`);
    });
    host.on("exit", (code, signal) => reject(new Error(`speaker_e2e_host ended early (${code ?? signal})`)));
    host.on("error", reject);
  });
  return { host, ready: withTimeout(ready, "speaker_e2e_host to be ready", 60_000) };
}

async function stopHost(host) {
  if (host.exitCode !== null || host.signalCode !== null) return;
  const exited = new Promise((resolve) => host.on("exit", () => resolve()));
  host.stdin.end();
  try {
    await withTimeout(exited, "speaker_e2e_host to exit", 10_000);
  } catch {
    host.kill("SIGKILL");
    await exited;
  }
}

async function runChecks(server) {
  const profile = mkdtempSync(join(tmpdir(), "bv-speaker-e2e-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const errors = [];
  try {
    const page = await context.newPage();
    page.on("pageerror", (error) => errors.push(error.message));
    const query = new URLSearchParams({ bvws: String(server.port), token: server.token, label: "main" });
    await page.goto(`http://127.0.0.1:${server.port}/index.html?${query.toString()}`);
    await page.waitForFunction(() => window.__speakers !== undefined, null, { timeout: 30_000 });
    const checks = await withTimeout(page.evaluate((clip) => window.__speakers.run(clip), clipBase64()), "the speaker steps", 90_000);
    checks.push({ name: "no uncaught errors in the page", ok: errors.length === 0, detail: errors.join("; ") });
    return checks;
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

async function main() {
  await buildPage();
  const { host, ready } = startHost();
  let checks;
  try {
    checks = await runChecks(await ready);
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
  console.error("the speaker end-to-end run took longer than 170 s");
  process.exit(1);
}, 170_000);
overall.unref();

main().then(
  (code) => process.exit(code),
  (error) => {
    console.error(error instanceof Error ? (error.stack ?? error.message) : String(error));
    console.log("0 passed, 1 failed");
    process.exit(1);
  },
);
