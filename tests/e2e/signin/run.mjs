// Drives the browser sign-in end to end in headless Chromium: starts signin_host
// (the sign-in code against a devserver stand-in, with a URL opener that hands
// each address to this script), and for each method signs in on the devserver's
// sign-in page through the real loopback callback server. Prints one line per
// check, then "N passed, M failed"; exits non-zero on any failure.
//
//   node tests/e2e/signin/run.mjs <path of signin_host>
/* global process, console, setTimeout, clearTimeout, document */
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "..", "..", "..");
// playwright-core lives with the interface's packages; Debian's Chromium is used,
// never a downloaded browser.
const { chromium } = createRequire(join(repo, "ui", "package.json"))("playwright-core");

const [hostPath] = process.argv.slice(2);
if (hostPath === undefined) {
  console.error("usage: node run.mjs <signin_host>");
  process.exit(2);
}

const stepTimeoutMs = 30_000;

function withTimeout(promise, what, ms = stepTimeoutMs) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// The host's output as a queue of lines that steps wait for.
function startHost() {
  const host = spawn(hostPath, [], { stdio: ["pipe", "pipe", "inherit"] });
  host.on("error", (error) => {
    console.log(`FAIL run: signin_host could not start: ${String(error)}`);
    process.exit(1);
  });
  const lines = [];
  const waiters = [];
  createInterface({ input: host.stdout }).on("line", (line) => {
    const waiter = waiters.shift();
    if (waiter) waiter(line);
    else lines.push(line);
  });
  const next = (what) =>
    withTimeout(
      new Promise((resolve) => {
        const line = lines.shift();
        if (line !== undefined) resolve(line);
        else waiters.push(resolve);
      }),
      what,
    );
  const send = (command) => host.stdin.write(`${command}\n`);
  return { host, next, send };
}

async function expectLine(next, prefix, what) {
  const line = await next(what);
  if (!line.startsWith(prefix)) throw new Error(`${what}: expected "${prefix}…", got "${line}"`);
  return line.slice(prefix.length);
}

// What the secret store holds after a sign-in: the back-end access token's
// expiry one hour on (the stand-in's lifetime) and the back end's database key.
async function expectStored(next, send) {
  send("stored");
  const stored = JSON.parse(await expectLine(next, "RESULT ok ", "the stored sign-in"));
  if (!(stored.access_left > 3500 && stored.access_left <= 3600)) {
    throw new Error(`access token expiry ${stored.access_left} s away`);
  }
  if (stored.db_key_matches !== true) throw new Error("the database key item is not the user's key");
}

async function expectNothingStored(next, send) {
  send("stored");
  await expectLine(next, "RESULT err Not logged in", "nothing stored");
}

const checks = [];
async function check(name, body) {
  try {
    await body();
    checks.push({ name, ok: true, detail: "" });
    console.log(`ok   ${name}`);
  } catch (error) {
    checks.push({ name, ok: false, detail: String(error) });
    console.log(`FAIL ${name}: ${String(error)}`);
  }
}

const { host, next, send } = startHost();
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox"],
});
try {
  const base = await expectLine(next, "READY ", "the host to be ready");

  for (const method of ["web", "google", "microsoft"]) {
    await check(`browser sign-in with method ${method} lands on the opening page`, async () => {
      const page = await browser.newPage();
      send("sign_in_with_browser");
      const url = await expectLine(next, "OPEN ", "the sign-in page to be opened");
      if (!url.startsWith(`${base}/api/auth/web/sign-in?port=`)) throw new Error(`opened ${url}`);
      await page.goto(url);
      await page.locator(`a.continue[data-method="${method}"]`).first().click();
      await page.waitForURL(`${base}/api/auth/web/opening?ticket=*`);
      const text = await page.textContent("body");
      if (!text?.includes("Signed in as dev@brisvale.test")) throw new Error(`page: ${text}`);
      const result = await expectLine(next, "RESULT ok ", "the command's result");
      if (JSON.parse(result).email !== "dev@brisvale.test") throw new Error(`result ${result}`);
      await expectStored(next, send);
      await page.close();
      send("sign_out");
      await expectLine(next, "RESULT ok", "sign-out");
      await expectNothingStored(next, send);
    });
  }

  await check("a cancelled Google sign-in goes back to the page once, then succeeds", async () => {
    const page = await browser.newPage();
    send("sign_in_with_browser");
    const url = await expectLine(next, "OPEN ", "the sign-in page to be opened");
    const opened = new URL(url);
    const port = opened.searchParams.get("port");
    const state = opened.searchParams.get("state");
    // The provider refused and sends the browser to the loopback port without a code.
    await page.goto(`http://127.0.0.1:${port}/?state=${state}.google&error=access_denied`);
    await page.waitForURL(`${base}/api/auth/web/sign-in?*error=provider_cancelled`);
    const error = await page.getAttribute("p.error", "data-error");
    if (error !== "provider_cancelled") throw new Error(`error shown: ${error}`);
    await page.locator('a.continue[data-method="google"]').first().click();
    await page.waitForURL(`${base}/api/auth/web/opening?ticket=*`);
    await expectLine(next, "RESULT ok ", "the command's result");
    await page.close();
    send("sign_out");
    await expectLine(next, "RESULT ok", "sign-out");
  });

  // The host points the post-sign-in landing page at the stand-in's hand-off page
  // (the website is not on this machine).
  const landing = `${base}/api/auth/web/opening?open=brisvale%3A%2F%2Fauth-complete&source=oauth`;
  for (const command of ["sign_in_with_google", "sign_in_with_microsoft"]) {
    await check(`${command} passes consent and lands on the website page`, async () => {
      const page = await browser.newPage();
      send(command);
      const url = await expectLine(next, "OPEN ", "the consent page to be opened");
      await page.goto(url);
      await page.waitForURL(landing);
      const result = await expectLine(next, "RESULT ok ", "the command's result");
      if (JSON.parse(result).id !== "dev-user-1") throw new Error(`result ${result}`);
      await expectStored(next, send);
      await page.close();
    });
  }

  await check("connect_google_calendar grants through the consent page", async () => {
    const page = await browser.newPage();
    send("connect_google_calendar");
    const url = await expectLine(next, "OPEN ", "the consent page to be opened");
    await page.goto(url);
    await page.waitForURL(landing);
    await expectLine(next, "RESULT ok null", "the command's result");
    await page.close();
  });
} catch (error) {
  checks.push({ name: "run", ok: false, detail: String(error) });
  console.log(`FAIL run: ${String(error)}`);
} finally {
  await browser.close();
  host.stdin.end();
}
// A command left waiting by a failed step would hold the host for its whole
// time limit: stop it after a short grace.
await new Promise((resolve) => {
  if (host.exitCode !== null || host.signalCode !== null) return resolve();
  const kill = setTimeout(() => host.kill("SIGTERM"), 5_000);
  host.on("exit", () => {
    clearTimeout(kill);
    resolve();
  });
});

const failed = checks.filter((c) => !c.ok).length;
console.log(`${checks.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 && checks.length > 0 ? 0 : 1);
