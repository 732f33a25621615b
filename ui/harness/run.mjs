// The interface's browser harness: a test build served on loopback, each labelled window a
// page of one Chromium context, a Node fake back end behind the binding `__bvHost`, and
// Playwright's clock where time matters. Prints one line per check, then
// "N passed, M failed"; exits non-zero on any failure.
//
//   node harness/run.mjs [--invokes <file>] [--bundle <folder>]
//   (--invokes writes every (command, args) sent; --bundle serves a test bundle built by
//   harness/build-bundle.mjs instead of building one)
/* global process, console, window, document, getComputedStyle, URL, setTimeout, CustomEvent */
import AxeBuilder from "@axe-core/playwright";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { argumentMismatches, readCommandTable } from "./command-table.mjs";
import { FakeBackend } from "./fake-backend.mjs";
import { launchBrowser, newContext, openWindow, pauseClock, serveFolder, testBundle, uiRoot } from "./pages.mjs";

const invokesFile = process.argv.includes("--invokes")
  ? process.argv[process.argv.indexOf("--invokes") + 1]
  : undefined;
const user = { id: "u1", email: "dev@brisvale.test", name: "Dev User", avatar_url: null };
const checks = [];
const allInvokes = [];

async function check(name, body) {
  try {
    await body();
    checks.push({ name, ok: true });
    console.log(`ok   ${name}`);
  } catch (error) {
    checks.push({ name, ok: false });
    console.log(`FAIL ${name}: ${String(error?.message ?? error)}`);
  }
}

function expect(condition, what) {
  if (!condition) throw new Error(what);
}

async function waitUntil(predicate, what, ms = 10_000) {
  const start = Date.now();
  for (;;) {
    if (await predicate()) return;
    if (Date.now() - start > ms) throw new Error(`timed out: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

const bundle = testBundle("bv-harness-dist-");
const server = await serveFolder(bundle.dir);
const browser = await launchBrowser();

// One scenario: a fresh context and back end; `body` opens the windows it needs.
async function scenario(name, body, { signedIn = true, colorScheme = "light" } = {}) {
  const backend = new FakeBackend();
  backend.handle("get_current_user", () => (signedIn ? user : null));
  const context = await newContext(browser, backend, { colorScheme });
  const errors = [];
  const open = (label, options = {}) => openWindow(context, backend, server.base, label, { errors, ...options });
  try {
    await check(name, () => body({ backend, context, open }));
  } finally {
    allInvokes.push(...backend.log.map(({ cmd, args }) => ({ cmd, args })));
    await context.close();
  }
  if (errors.length > 0) console.log(`note ${name}: page errors: ${errors.join("; ")}`);
}

const text = (page) => page.evaluate(() => document.body.innerText);
const hasSplash = (page) =>
  page.evaluate(
    () => document.getElementById("boot-splash") !== null || document.querySelector(".bv-boot-splash") !== null,
  );

try {
  await scenario("each label renders its tree", async ({ open }) => {
    const main = await open("main");
    await waitUntil(async () => (await main.locator(".bv-bar").count()) === 1, "the assist bar stand-in in main");
    const summary = await open("summary");
    await waitUntil(
      async () => (await text(summary)).includes("Your first meeting will appear here."),
      "the hub in summary",
    );
    expect(new URL(summary.url()).pathname === "/summary", `summary went to ${summary.url()}`);
    const dashboard = await open("dashboard");
    await waitUntil(async () => (await text(dashboard)).includes("Profile Settings"), "settings in dashboard");
    expect(new URL(dashboard.url()).pathname === "/profile", `dashboard went to ${dashboard.url()}`);
    for (const [label, tree, monitor] of [
      ["meeting-banner", "meeting-banner", null],
      ["capture-overlay-2", "capture-overlay", "2"],
      ["capture-overlay-x", "capture-overlay", "0"],
    ]) {
      const page = await open(label);
      const stub = page.locator(`[data-window-tree="${tree}"]`);
      await stub.waitFor();
      expect((await stub.getAttribute("data-monitor-index")) === monitor, `${label} monitor index`);
    }
    // The notice window's list is empty (and so takes no room) until a notice comes.
    const notices = await open("mcp-notice");
    await notices.locator('ul[aria-label="AI assistant notices"]').waitFor({ state: "attached" });
  });

  await scenario("the lime splash shows only in the summary window", async ({ open }) => {
    for (const label of ["main", "dashboard", "meeting-banner", "mcp-notice", "capture-overlay-1"]) {
      const page = await open(label);
      await page.waitForLoadState("load");
      expect(!(await hasSplash(page)), `${label} shows the splash`);
      const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      expect(background !== "rgb(217, 238, 80)", `${label} body is lime`);
    }
    const summary = await open("summary", { path: "/settings" });
    expect(await hasSplash(summary), "summary has no splash");
    await summary.locator(".bv-boot-splash").waitFor({ state: "detached", timeout: 12_000 });
  });

  await scenario("a page that fails to load shows the reload screen", async ({ context, open }) => {
    await context.route(/AudioPage-[^/]*\.js$/, (route) => route.abort());
    const page = await open("dashboard", { path: "/audio" });
    await waitUntil(async () => (await text(page)).includes("Oops!"), "the reload screen");
    const shown = await text(page);
    expect(shown.includes("Something unexpected happened"), "reload screen text");
    expect((await page.getByRole("button", { name: "Reload" }).count()) === 1, "reload button");
  });

  await scenario("the theme follows across windows; main stays dark", async ({ backend, open }) => {
    const main = await open("main");
    const summary = await open("summary");
    const dashboard = await open("dashboard");
    await dashboard.locator(".bv-settings").waitFor();
    await dashboard.evaluate(() => {
      window.localStorage.setItem("theme", "dark");
      window.dispatchEvent(new CustomEvent("bv-store-local", { detail: "theme" }));
    });
    const rootClass = (page) => page.evaluate(() => document.documentElement.className);
    await waitUntil(async () => (await rootClass(summary)).includes("dark"), "summary turns dark");
    await waitUntil(async () => (await rootClass(dashboard)).includes("dark"), "dashboard turns dark");
    await summary.evaluate(() => window.localStorage.setItem("theme", "light"));
    await waitUntil(async () => / ?light/.test(await rootClass(dashboard)), "dashboard turns light");
    expect((await rootClass(main)).includes("dark"), "main is dark");
    expect(!(await rootClass(main)).includes("light"), "main is light");
    const saved = backend.invokesOf("save_startup_theme").map((entry) => entry.args.theme);
    expect(saved.includes("dark") && saved.includes("light"), `save_startup_theme: ${JSON.stringify(saved)}`);
    expect(backend.invokesOf("save_startup_theme", "main").length === 0, "main saved a start-up theme");
  });

  const raiseToast = (page, title) =>
    page.evaluate((title) => window.__bvShell.toaster.show(title, "From the assist bar"), title);

  await scenario("a toast from main shows in the summary window", async ({ backend, open }) => {
    const summary = await open("summary");
    await summary.locator(".bv-hub").waitFor();
    const main = await open("main");
    await main.locator(".bv-bar").waitFor();
    await raiseToast(main, "Copied to clipboard");
    await summary.getByText("Copied to clipboard").waitFor();
    expect((await main.getByText("Copied to clipboard").count()) === 0, "main showed it too");
    const sent = backend.invokesOf("plugin:event|emit_to", "main").at(-1)?.args;
    expect(sent?.payload?.duration === 3000, `forwarded duration ${JSON.stringify(sent)}`);
  });

  await scenario("without a summary window the toast shows in main after about 1 s", async ({ backend, open }) => {
    const main = await open("main", { clock: true });
    await main.locator(".bv-bar").waitFor();
    void raiseToast(main, "Copied locally");
    await main.clock.runFor(900);
    expect((await main.getByText("Copied locally").count()) === 0, "shown before the search ended");
    await main.clock.runFor(300);
    await main.getByText("Copied locally").waitFor();
    const looks = backend.invokesOf("plugin:window|get_all_windows", "main").length;
    expect(looks === 20, `looked ${looks} times`);
  });

  await scenario(
    "sign-in gives up after 315 s",
    async ({ backend, open }) => {
      backend.handle("sign_in_with_browser", () => new Promise(() => {}));
      const summary = await open("summary", { clock: true });
      await summary.clock.runFor(100);
      await summary.getByRole("button", { name: "Continue" }).click();
      await summary.getByText("Continue in your browser").waitFor();
      // The page's clock also moves with real time, which a loaded machine stretches while
      // five minutes of timers run: the check leaves it a few seconds.
      await summary.clock.runFor(310_000);
      expect((await summary.getByText("Sign-in timed out").count()) === 0, "timed out early");
      await summary.clock.runFor(6_500);
      await summary.getByText("Sign-in timed out").waitFor();
      await summary.getByRole("button", { name: "Continue" }).waitFor();
    },
    { signedIn: false },
  );

  await scenario(
    "other windows follow a sign-in; sign-out closes main after the inactive state",
    async ({ backend, open }) => {
      let signedIn = false;
      backend.handle("get_current_user", () => (signedIn ? user : null));
      backend.handle("sign_in_with_browser", () => {
        signedIn = true;
        return user;
      });
      backend.handle("sign_out", () => {
        signedIn = false;
        return null;
      });
      const summary = await open("summary");
      const dashboard = await open("dashboard");
      const main = await open("main");
      await dashboard.getByRole("button", { name: "Continue" }).waitFor();
      await summary.getByRole("button", { name: "Continue" }).click();
      await summary.getByText("Your first meeting will appear here.").waitFor();
      await dashboard.getByText("Profile Settings").first().waitFor();
      await main.locator(".bv-bar").waitFor();
      await dashboard.getByRole("button", { name: "Sign out" }).click();
      await summary.getByRole("button", { name: "Continue" }).waitFor();
      await waitUntil(() => main.isClosed(), "main to close itself");
      const inactive = backend
        .invokesOf("plugin:event|emit", "main")
        .filter((entry) => entry.args.event === "meeting-state-changed")
        .at(-1)?.args.payload;
      expect(
        JSON.stringify(inactive) ===
          JSON.stringify({ active: false, live: false, conversationId: null, startedAt: null }),
        `inactive state ${JSON.stringify(inactive)}`,
      );
      const calls = backend.log.filter((e) => e.window === "main");
      const order = calls.map((e) => e.cmd);
      const tail = calls.slice(-6).map((e) => (e.args?.event ? `${e.cmd} ${e.args.event}` : e.cmd));
      expect(
        order.lastIndexOf("plugin:window|destroy") > order.lastIndexOf("plugin:event|emit"),
        `destroyed first; main's last calls: ${tail.join(", ")}`,
      );
    },
    { signedIn: false },
  );

  await scenario(
    "the summary window opens dialog routes and returns to its last summary path",
    async ({ backend, open }) => {
      const summary = await open("summary");
      await summary.getByText("Your first meeting will appear here.").waitFor();
      await backend.send("summary", "open-dashboard-dialog-route", "/audio");
      await summary.getByRole("heading", { name: "Audio Settings" }).waitFor();
      await backend.send("summary", "onboarding:close-dialog");
      await summary.getByText("Your first meeting will appear here.").waitFor();
      expect(new URL(summary.url()).pathname === "/summary", `back at ${summary.url()}`);
    },
  );

  await scenario(
    "an update that requires it signs the user out once the meeting ends",
    async ({ backend, context, open }) => {
      // The version arrives only once the meeting runs, so the check meets a running meeting.
      let releaseVersion = () => {};
      const versionKnown = new Promise((resolve) => (releaseVersion = resolve));
      backend.handle("get_app_version", () => versionKnown.then(() => "1.1.76"));
      backend.handle("sign_out", () => null);
      await context.addInitScript(() => {
        if (window.localStorage.getItem("auth:session-app-version") !== null) return;
        window.localStorage.setItem("auth:session-app-version", "1.1.70");
        window.localStorage.setItem("app-update:last-policy", JSON.stringify({ reloginRequiredVersion: "1.1.75" }));
      });
      const summary = await open("summary");
      await summary.getByText("Your first meeting will appear here.").waitFor();
      await backend.send("summary", "meeting-state-changed", { active: true });
      releaseVersion();
      await summary.waitForTimeout(500);
      const before = backend.invokesOf("sign_out").length;
      await backend.send("summary", "meeting-state-changed", { active: false });
      await summary.getByText("We've updated Brisvale. Please sign in again to continue.").waitFor();
      await waitUntil(() => backend.invokesOf("sign_out").length === 1, "sign_out after the meeting");
      expect(before === 0, "signed out during the meeting");
      const kept = await summary.evaluate(() => window.localStorage.getItem("auth:session-app-version"));
      expect(kept === null, `session version still stored: ${kept}`);
    },
  );

  await scenario("the macOS set-up panel moves on 0.7 s after a grant", async ({ backend, open }) => {
    let microphone = "not_determined";
    backend.handle("get_permissions_status", () => [
      { id: "microphone", state: microphone },
      { id: "system_audio", state: "not_determined" },
      { id: "notifications", state: "denied" },
    ]);
    backend.handle("request_permission", () => {
      microphone = "granted";
      return null;
    });
    const summary = await open("summary", { platform: "macos", clock: true });
    await summary.clock.runFor(200);
    await summary.getByText("Hear your side of the meeting").waitFor();
    // Time stands still from here on, so a slow answer to the grant cannot use up the 0.7 s.
    await pauseClock(summary, 100);
    await summary.getByRole("button", { name: "Allow Microphone" }).click();
    await summary.getByText("Microphone is allowed").waitFor();
    await summary.clock.runFor(600);
    expect((await summary.getByText("Hear the other people").count()) === 0, "moved before 0.7 s");
    await summary.clock.runFor(200);
    await summary.getByText("Hear the other people").waitFor();
    await summary.getByRole("button", { name: /^Notifications Turned off/ }).click();
    await summary.getByRole("button", { name: "Open System Settings" }).waitFor();
    expect((await summary.getByRole("button", { name: /Ask me again|Ask again/ }).count()) === 0, "reset offered");
    await summary.getByRole("button", { name: "Skip for now" }).click();
    await summary.getByText("Your first meeting will appear here.").waitFor();
    expect(backend.invokesOf("finish_permissions_screen").length === 1, "finish_permissions_screen");
  });

  await scenario(
    "a folder's agent chat is attached, kept as the original, and removed",
    async ({ backend, context, open }) => {
      await context.addInitScript(() => window.localStorage.setItem("onboarding_completed", "true"));
      backend.handle("db_get_all_custom_modes", () => [
        { id: "custom_1", name: "Sales", prompt: "Priority Mode: Sales", category: null, createdAt: 1 },
      ]);
      backend.handle("list_mode_files", () => []);
      backend.handle("list_mode_directories", () => [
        { id: "d1", dirPath: "/home/dev/sales", fileCount: 3, lastSyncedMs: Date.now() - 50_000 },
      ]);
      let attached = [];
      backend.handle("lumivar_attached_sessions", () => attached);
      backend.handle("lumivar_agent_sessions", () => [
        {
          connector: { kind: "codex" },
          id: "x-7781-bbbb",
          title: "Objection notes",
          folder: "/home/dev/sales/",
          updatedMs: 1,
        },
      ]);
      backend.handle("lumivar_attach_session", (args) => {
        const record = {
          directoryId: args.directoryId,
          connector: args.connector,
          sessionId: args.sessionId,
          title: "Objection notes",
          fork: args.fork,
        };
        attached = [record];
        return record;
      });
      backend.handle("lumivar_detach_session", () => {
        attached = [];
        return null;
      });
      const summary = await open("summary", { path: "/summary" });
      await summary.getByRole("button", { name: /^Mode: / }).click();
      await summary.getByText("Manage modes", { exact: true }).click();
      await summary.getByRole("dialog").getByText("Sales", { exact: true }).first().click();
      await summary.getByRole("button", { name: "Attach session" }).click();
      await summary.getByText("Objection notes").dblclick();
      await summary.getByText("Codex · uses a Brisvale copy").waitFor();
      // The box follows the attachment: it flips once the back end answered.
      await summary.getByRole("checkbox", { name: /Keep my original chat untouched/ }).click();
      await summary.getByText("Codex · continues in meetings").waitFor();
      await summary.getByRole("button", { name: "Remove chat from this mode" }).click();
      await summary.getByRole("button", { name: "Attach session" }).waitFor();
      const attaches = backend.invokesOf("lumivar_attach_session").map((i) => i.args.fork);
      expect(JSON.stringify(attaches) === "[true,false]", `attached with fork ${JSON.stringify(attaches)}`);
      expect(backend.invokesOf("lumivar_detach_session").length === 1, "detached once");
    },
  );

  await scenario("a start stopped by the microphone shows the check dialog", async ({ backend, context, open }) => {
    await context.addInitScript(() => window.localStorage.setItem("onboarding_completed", "true"));
    backend.handle("check_microphone_access", () => ({ status: "not_checked", inputCount: 1 }));
    const summary = await open("summary", { path: "/summary" });
    await summary.getByText("Your first meeting will appear here.").waitFor();
    await backend.emit("mic-access-required", { check: { status: "no_device", inputCount: 0 }, trigger: "manual" });
    await summary.getByRole("alertdialog", { name: "Microphone access needed" }).waitFor();
    await summary.getByRole("button", { name: "Check again" }).click();
    await summary.getByText("Your microphone is ready. Start the meeting again.").waitFor();
    await summary.getByRole("button", { name: "Start meeting" }).last().click();
    await waitUntil(async () => backend.invokesOf("show_main_window").length > 0, "the assist bar asked to show");
  });

  for (const colorScheme of ["light", "dark"]) {
    // `shows` is what the screen shows last when it opens (the hub's walkthrough card
    // comes about a second after the hub); axe reads the screen once that has appeared
    // and every animation that ends has ended, so it never reads a card half faded in.
    for (const [screen, label, path, signedIn, shows] of [
      ["sign-in", "summary", "/", false],
      ["hub", "summary", "/", true, ".bv-tour__card"],
      ["audio settings", "dashboard", "/audio", true],
      ["empty settings page", "dashboard", "/language", true],
    ]) {
      await scenario(
        `axe finds nothing serious on the ${screen} screen (${colorScheme})`,
        async ({ open }) => {
          const page = await open(label, { path });
          await page.waitForTimeout(1200);
          await page.locator(".bv-boot-splash").waitFor({ state: "detached", timeout: 10_000 });
          if (shows !== undefined) await page.locator(shows).waitFor({ timeout: 10_000 });
          // Running animations only, and 5 s at most: one paused meanwhile never ends.
          await page.evaluate(() =>
            Promise.race([
              Promise.all(
                document
                  .getAnimations()
                  .filter((a) => a.playState === "running" && a.effect?.getComputedTiming().endTime !== Infinity)
                  .map((a) => a.finished.catch(() => {})),
              ),
              new Promise((resolve) => setTimeout(resolve, 5000)),
            ]),
          );
          const results = await new AxeBuilder({ page }).analyze();
          const serious = results.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
          const where = (n) => {
            const data = n.any[0]?.data;
            const colours = data?.fgColor ? ` (${data.fgColor} on ${data.bgColor}, ${data.contrastRatio})` : "";
            return `${n.target}${colours}`;
          };
          expect(serious.length === 0, serious.map((v) => `${v.id}: ${v.nodes.map(where).join(" ")}`).join("; "));
        },
        { signedIn, colorScheme },
      );
    }
  }
} finally {
  await browser.close();
  await server.close();
  bundle.done();
}

await check("every recorded invoke sends only argument keys the command table reads", () => {
  const table = readCommandTable(join(uiRoot, "..", "src", "runtime", "command_groups"));
  expect(table.size > 50, `read ${table.size} commands`);
  const problems = argumentMismatches(table, allInvokes);
  expect(problems.length === 0, problems.join("; "));
});

if (invokesFile !== undefined) writeFileSync(invokesFile, JSON.stringify(allInvokes, null, 1));
const failed = checks.filter((c) => !c.ok).length;
console.log(`${checks.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
