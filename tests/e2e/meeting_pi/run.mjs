// Drives the Meeting Pi browser test: builds the test page, starts meeting_pi_e2e_host,
// opens the page in headless Chromium as the window "main", and walks a meeting through
// append, sync, a prompt (steps, text, answer), a prompt aborted mid-stream, and the end.
// Prints one line per check and "N passed, M failed"; exits non-zero on a failure.
//
//   node tests/e2e/meeting_pi/run.mjs <meeting_pi_e2e_host> <folder for the built page>
/* global process, console, window */
import { rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { buildPage, onPage, privateWorld, runDriver, startHost, stopHost, withTimeout } from "../../support/e2e/driver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [hostArg, pageArg] = process.argv.slice(2);
if (hostArg === undefined || pageArg === undefined) {
  console.error("usage: node run.mjs <meeting_pi_e2e_host> <page folder>");
  process.exit(2);
}
const hostPath = resolve(hostArg);
const pageDir = resolve(pageArg);

async function steps(page) {
  const checks = [];
  const check = (name, ok, detail) => checks.push({ name, ok: Boolean(ok), detail: JSON.stringify(detail) });
  const call = (what, fn, arg) => withTimeout(page.evaluate(fn, arg), what);

  check("the WebSocket transport is ready", await call("ready", () => window.__pi.ready()), null);
  const appended = await call("append", () => window.__pi.append("Dana: the budget is 40k", "e1"));
  check("the journal takes an event", appended.ok && appended.value.accepted === 1, appended);
  const synced = await call("sync", () => window.__pi.sync(0, true));
  check(
    "sync answers nextOffset, revision and contextChars",
    synced.ok &&
      JSON.stringify(Object.keys(synced.value)) === '["nextOffset","revision","contextChars"]' &&
      synced.value.nextOffset > 0 &&
      synced.value.contextChars > 0,
    synced,
  );

  const first = "6ba7b810-9dad-11d1-80b4-00c04fd430c1";
  await call("prompt", (id) => window.__pi.startPrompt(id, "What is the budget?"), first);
  const answer = await call("answer", (id) => window.__pi.finished(id), first);
  check(
    "the prompt answers with the stand-in's text",
    answer.ok && String(answer.value).includes("local stand-in"),
    answer,
  );
  const seen = await call("events", (id) => window.__pi.eventsOf(id), first);
  const steps = seen.filter((e) => e.type === "step").map((e) => `${e.step?.kind}:${e.step?.status}`);
  check("the tool step ran and finished", JSON.stringify(steps) === '["ls:running","ls:done"]', steps);
  const text = seen
    .filter((e) => e.type === "text_delta")
    .map((e) => e.delta)
    .join("");
  check("the streamed text is the answer", answer.ok && text === answer.value, text);

  const second = "6ba7b810-9dad-11d1-80b4-00c04fd430c2";
  await call("slow prompt", (id) => window.__pi.startPrompt(id, "Go slowly [stand-in:stall]"), second);
  check("text arrives before the abort", await call("text", (id) => window.__pi.waitForText(id), second), null);
  const aborted = await call("abort", () => window.__pi.abort());
  check("abort answers null", aborted.ok && aborted.value === null, aborted);
  const interrupted = await call("interrupted", (id) => window.__pi.finished(id), second);
  check(
    "the aborted prompt fails",
    !interrupted.ok && interrupted.value === "Meeting Pi prompt was aborted",
    interrupted,
  );

  const ended = await call("end", () => window.__pi.end());
  check("end answers null", ended.ok && ended.value === null, ended);
  const third = "6ba7b810-9dad-11d1-80b4-00c04fd430c3";
  await call("late prompt", (id) => window.__pi.startPrompt(id, "Still there?"), third);
  const late = await call("late answer", (id) => window.__pi.finished(id), third);
  check("a prompt after the end is refused", !late.ok && late.value === "Meeting Pi context has ended", late);
  return checks;
}

async function main() {
  await buildPage(join(here, "page"), pageDir, "Meeting Pi end-to-end");
  // Private home and XDG folders: the host keeps its database there, not in the user's.
  const world = privateWorld("bv-e2e-");
  const { host, ready } = startHost(hostPath, pageDir, { env: world.env });
  try {
    return await onPage(await ready, "__pi", steps);
  } finally {
    await stopHost(host);
    rmSync(world.root, { recursive: true, force: true });
  }
}

runDriver("Meeting Pi", main);
