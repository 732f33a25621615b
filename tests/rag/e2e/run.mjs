// Drives the retrieval end-to-end test: builds the test page, prepares a private
// home with XDG folders, starts rag_e2e_host (the application's command table
// behind the WebSocket test transport), opens the page in headless Chromium,
// stores entries and reads the two lanes and the meeting search back through the
// interface's bridge, and prints one line per check, then "N passed, M failed".
//
//   node run.mjs <path of rag_e2e_host> <folder for the built page>
/* global process, console, setTimeout, clearTimeout, window */
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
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
  console.error("usage: node run.mjs <rag_e2e_host> <page folder>");
  process.exit(2);
}

function withTimeout(promise, what, ms = 30_000) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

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

// A private world: XDG folders only.
function prepare() {
  const root = mkdtempSync(join(tmpdir(), "bv-rag-e2e-"));
  const home = join(root, "home");
  for (const dir of [
    home,
    join(root, "config"),
    join(root, "data"),
    join(root, "cache"),
  ]) {
    mkdirSync(dir, { recursive: true });
  }
  mkdirSync(join(root, "runtime"), { mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
  };
  return { root, env };
}

function startHost(env) {
  const host = spawn(hostPath, [pageDir], {
    stdio: ["pipe", "pipe", "inherit"],
    env,
  });
  const ready = new Promise((resolve, reject) => {
    const lines = createInterface({ input: host.stdout });
    lines.on("line", (line) => {
      const match = /^READY (\d+) ([0-9a-f]+)$/.exec(line);
      if (match) resolve({ port: Number(match[1]), token: match[2] ?? "" });
      else console.log(`host: ${line}`);
    });
    host.on("exit", (code, signal) =>
      reject(new Error(`rag_e2e_host ended early (${code ?? signal})`)),
    );
    host.on("error", reject);
  });
  return {
    host,
    ready: withTimeout(ready, "rag_e2e_host to be ready", 60_000),
  };
}

async function stopHost(host) {
  if (host.exitCode !== null || host.signalCode !== null) return;
  const exited = new Promise((resolve) => host.on("exit", () => resolve()));
  host.stdin.end();
  try {
    await withTimeout(exited, "rag_e2e_host to exit", 10_000);
  } catch {
    host.kill("SIGKILL");
    await exited;
  }
}

async function runChecks(server) {
  const profile = mkdtempSync(join(tmpdir(), "bv-rag-e2e-chromium-"));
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
    page.on("pageerror", (error) => {
      errors.push(error.message);
      console.log(`page error: ${error.message}`);
    });
    const query = new URLSearchParams({
      bvws: String(server.port),
      token: server.token,
      label: "main",
    });
    await page.goto(
      `http://127.0.0.1:${server.port}/index.html?${query.toString()}`,
    );
    await page.waitForFunction(() => window.__retrieval !== undefined, null, {
      timeout: 30_000,
    });
    const checks = await withTimeout(
      page.evaluate(() => window.__retrieval.run()),
      "the retrieval steps",
      90_000,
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
  const world = prepare();
  const { host, ready } = startHost(world.env);
  let checks;
  try {
    checks = await runChecks(await ready);
  } finally {
    await stopHost(host);
    rmSync(world.root, { recursive: true, force: true });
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
  console.error("the retrieval end-to-end run took longer than 170 s");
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
