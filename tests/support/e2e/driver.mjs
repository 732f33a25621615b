// The shared half of the browser end-to-end drivers: builds a test page with the
// interface's own vite, starts a transport host (support/e2e/transport_host.h) and
// waits for its "READY <port> <token>" line, opens the page in headless Chromium on
// that transport, and reports the checks as one line each, then "N passed, M failed".
/* global process, console, setTimeout, clearTimeout, window */
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";

const repo = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
const ui = join(repo, "ui");
const uiRequire = createRequire(join(ui, "package.json"));
const { chromium } = uiRequire("playwright-core");

export function withTimeout(promise, what, ms = 30_000) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// The page in `root` built into `outDir` (a config file beside the page could not
// resolve the interface's packages, so the config is given here). The page is
// root's page.ts under a shared index.html: a results block and the script.
export async function buildPage(root, outDir, title = "end-to-end test") {
  const { build } = await import(pathToFileURL(uiRequire.resolve("vite")).href);
  const html = join(root, "index.html");
  const page = {
    name: "e2e-page",
    enforce: "pre",
    resolveId: (id) => (id === html ? html : null),
    load: (id) =>
      id === html
        ? `<!doctype html>\n<html lang="en">\n<head><meta charset="utf-8" /><title>${title}</title>` +
          `<link rel="icon" href="data:," /></head>\n<body><pre id="results">running</pre>` +
          `<script type="module" src="./page.ts"></script></body>\n</html>\n`
        : null,
  };
  await build({
    configFile: false,
    root,
    base: "./",
    define: { __BV_TEST_TRANSPORTS__: JSON.stringify(true) },
    logLevel: "warn",
    plugins: [page],
    build: { outDir, emptyOutDir: true, rollupOptions: { input: html } },
  });
}

// A private home and XDG folders under a new temporary folder (`root`, removed by the
// caller), and the host's environment pointing at them.
export function privateWorld(prefix) {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const home = join(root, "home");
  for (const dir of [home, join(root, "config"), join(root, "data"), join(root, "cache")]) {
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
  return { root, home, env };
}

// Starts the host; `ready` resolves to { port, token }. Other lines go to
// `onLine`, or are echoed when it does not take them (answers false).
export function startHost(hostPath, pageDir, { env = process.env, onLine = () => false } = {}) {
  const name = hostPath.split("/").pop();
  const host = spawn(hostPath, [pageDir], { stdio: ["pipe", "pipe", "inherit"], env });
  const ready = new Promise((resolve, reject) => {
    const lines = createInterface({ input: host.stdout });
    lines.on("line", (line) => {
      const match = /^READY (\d+) ([0-9a-f]+)$/.exec(line);
      if (match) resolve({ port: Number(match[1]), token: match[2] ?? "" });
      else if (!onLine(line)) console.log(`host: ${line}`);
    });
    host.on("exit", (code, signal) => reject(new Error(`${name} ended early (${code ?? signal})`)));
    host.on("error", reject);
  });
  return { host, ready: withTimeout(ready, `${name} to be ready`, 60_000) };
}

// Closes the host's input and waits for it to end, killing it after 10 s.
export async function stopHost(host) {
  if (host.exitCode !== null || host.signalCode !== null) return;
  const exited = new Promise((resolve) => host.on("exit", () => resolve()));
  host.stdin.end();
  try {
    await withTimeout(exited, "the host to exit", 10_000);
  } catch {
    host.kill("SIGKILL");
    await exited;
  }
}

// Opens the page once per label (windows of one browser context) on the host's
// transport, waits for window[readyName] in each, runs `steps(pages)` (pages by
// label) for its checks and adds one for uncaught page errors.
export async function onPages(server, labels, readyName, steps) {
  const profile = mkdtempSync(join(tmpdir(), "bv-e2e-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const errors = [];
  const named = labels.length > 1;
  try {
    const pages = {};
    for (const label of labels) {
      const page = await context.newPage();
      page.on("pageerror", (error) => {
        errors.push(named ? `${label}: ${error.message}` : error.message);
        console.log(`page error: ${error.message}`);
      });
      const query = new URLSearchParams({ bvws: String(server.port), token: server.token, label });
      await page.goto(`http://127.0.0.1:${server.port}/index.html?${query.toString()}`);
      await page.waitForFunction((name) => window[name] !== undefined, readyName, { timeout: 30_000 });
      pages[label] = page;
    }
    const checks = await steps(pages);
    const name = named ? "no uncaught errors in the pages" : "no uncaught errors in the page";
    checks.push({ name, ok: errors.length === 0, detail: errors.join("; ") });
    return checks;
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

// The same for the one page labelled "main".
export function onPage(server, readyName, steps) {
  return onPages(server, ["main"], readyName, (pages) => steps(pages.main));
}

function report(checks) {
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

// Runs `main` (answering the checks) within `limitMs` and exits with the verdict.
export function runDriver(what, main, limitMs = 170_000) {
  const overall = setTimeout(() => {
    console.error(`the ${what} end-to-end run took longer than ${limitMs / 1000} s`);
    process.exit(1);
  }, limitMs);
  overall.unref();
  main().then(
    (checks) => process.exit(report(checks)),
    (error) => {
      console.error(error instanceof Error ? (error.stack ?? error.message) : String(error));
      console.log("0 passed, 1 failed");
      process.exit(1);
    },
  );
}
