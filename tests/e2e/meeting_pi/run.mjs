// Drives the Meeting Pi browser test: builds the test page, starts meeting_pi_e2e_host,
// opens the page in headless Chromium as the window "main", and walks a meeting through
// append, sync, a prompt (steps, text, answer), a prompt aborted mid-stream, and the end.
// Prints one line per check and "N passed, M failed"; exits non-zero on a failure.
//
//   node tests/e2e/meeting_pi/run.mjs <meeting_pi_e2e_host> <folder for the built page>
/* global process, console, setTimeout, clearTimeout, window */
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, "..", "..", "..", "ui");
const requireFromUi = createRequire(join(ui, "package.json"));
const { chromium } = requireFromUi("playwright-core");
const vite = await import(pathToFileURL(requireFromUi.resolve("vite")).href);

const [hostArg, pageArg] = process.argv.slice(2);
if (hostArg === undefined || pageArg === undefined) {
  console.error("usage: node run.mjs <meeting_pi_e2e_host> <page folder>");
  process.exit(2);
}
const hostPath = resolve(hostArg);
const pageDir = resolve(pageArg);

function withTimeout(promise, what, ms = 30_000) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

async function buildPage() {
  await vite.build({
    root: join(here, "page"),
    base: "./",
    configFile: false,
    logLevel: "warn",
    define: { __BV_TEST_TRANSPORTS__: JSON.stringify(true) },
    build: { outDir: pageDir, emptyOutDir: true },
  });
}

function startHost() {
  const host = spawn(hostPath, [pageDir], { stdio: ["pipe", "pipe", "inherit"] });
  const ready = new Promise((resolve, reject) => {
    const lines = createInterface({ input: host.stdout });
    lines.on("line", (line) => {
      const match = /^READY (\d+) ([0-9a-f]+)$/.exec(line);
      if (match) resolve({ port: Number(match[1]), token: match[2] });
      else console.log(`host: ${line}`);
    });
    host.on("exit", (code, signal) => reject(new Error(`host ended early (${code ?? signal})`)));
  });
  return { host, ready: withTimeout(ready, "the host to be ready") };
}

async function stopHost(host) {
  if (host.exitCode !== null || host.signalCode !== null) return;
  const exited = new Promise((resolve) => host.on("exit", resolve));
  host.stdin.end();
  try {
    await withTimeout(exited, "the host to exit", 10_000);
  } catch {
    host.kill("SIGKILL");
    await exited;
  }
}

async function runChecks(server) {
  const checks = [];
  const check = (name, ok, detail) => checks.push({ name, ok: Boolean(ok), detail: JSON.stringify(detail) });
  const profile = mkdtempSync(join(tmpdir(), "bv-pi-chromium-"));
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
    await page.waitForFunction(() => window.__pi !== undefined, null, { timeout: 30_000 });
    const call = (what, fn, arg) => withTimeout(page.evaluate(fn, arg), what);

    check("the WebSocket transport is ready", await call("ready", () => window.__pi.ready()), null);
    const appended = await call("append", () => window.__pi.append("Dana: the budget is 40k", "e1"));
    check("the journal takes an event", appended.ok && appended.value.accepted === 1, appended);
    const synced = await call("sync", () => window.__pi.sync(0, true));
    check(
      "sync answers nextOffset, revision and contextChars",
      synced.ok && JSON.stringify(Object.keys(synced.value)) === '["nextOffset","revision","contextChars"]' &&
        synced.value.nextOffset > 0 && synced.value.contextChars > 0,
      synced,
    );

    const first = "6ba7b810-9dad-11d1-80b4-00c04fd430c1";
    await call("prompt", (id) => window.__pi.startPrompt(id, "What is the budget?"), first);
    const answer = await call("answer", (id) => window.__pi.finished(id), first);
    check("the prompt answers with the stand-in's text", answer.ok && String(answer.value).includes("local stand-in"), answer);
    const seen = await call("events", (id) => window.__pi.eventsOf(id), first);
    const steps = seen.filter((e) => e.type === "step").map((e) => `${e.step?.kind}:${e.step?.status}`);
    check("the tool step ran and finished", JSON.stringify(steps) === '["ls:running","ls:done"]', steps);
    const text = seen.filter((e) => e.type === "text_delta").map((e) => e.delta).join("");
    check("the streamed text is the answer", answer.ok && text === answer.value, text);

    const second = "6ba7b810-9dad-11d1-80b4-00c04fd430c2";
    await call("slow prompt", (id) => window.__pi.startPrompt(id, "Go slowly [stand-in:stall]"), second);
    check("text arrives before the abort", await call("text", (id) => window.__pi.waitForText(id), second), null);
    const aborted = await call("abort", () => window.__pi.abort());
    check("abort answers null", aborted.ok && aborted.value === null, aborted);
    const interrupted = await call("interrupted", (id) => window.__pi.finished(id), second);
    check("the aborted prompt fails", !interrupted.ok && interrupted.value === "Meeting Pi prompt was aborted", interrupted);

    const ended = await call("end", () => window.__pi.end());
    check("end answers null", ended.ok && ended.value === null, ended);
    const third = "6ba7b810-9dad-11d1-80b4-00c04fd430c3";
    await call("late prompt", (id) => window.__pi.startPrompt(id, "Still there?"), third);
    const late = await call("late answer", (id) => window.__pi.finished(id), third);
    check("a prompt after the end is refused", !late.ok && late.value === "Meeting Pi context has ended", late);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
  check("no uncaught errors in the page", errors.length === 0, errors);
  return checks;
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
  for (const c of checks) {
    console.log(`${c.ok ? "ok  " : "FAIL"} ${c.name}${c.ok ? "" : ` ${c.detail}`}`);
    if (!c.ok) failed += 1;
  }
  console.log(`${checks.length - failed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
