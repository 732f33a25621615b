// The browser side of the harness: a loopback static server for a test build of the
// interface (any unknown path serves index.html), one Chromium context, and windows
// opened as pages of it with their label and platform set before the app's script runs.
/* global window, process, URL */
import { spawnSync } from "node:child_process";
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const uiRoot = dirname(here);

// Each test builds into a folder of its own, so several may build at once: Vite's
// lock against a second build of the project is bypassed.
export function buildTestBundle(outDir) {
  const vite = join(uiRoot, "node_modules", "vite", "bin", "vite.js");
  const built = spawnSync(
    process.execPath,
    [vite, "build", "--mode", "test", "--outDir", outDir, "--emptyOutDir", "--bypass-lock"],
    {
      cwd: uiRoot,
      stdio: ["ignore", "ignore", "inherit"],
    },
  );
  if (built.status !== 0) throw new Error(`building the test bundle failed (${built.status ?? built.signal})`);
}

// The test bundle a run serves: the folder after `--bundle`, built once for several runs
// by harness/build-bundle.mjs and left as it is, or else a build of its own in a new
// temporary folder, which `done()` removes.
export function testBundle(prefix) {
  const at = process.argv.indexOf("--bundle");
  if (at !== -1) {
    const dir = process.argv[at + 1];
    if (dir === undefined || !existsSync(join(dir, "index.html"))) {
      throw new Error(`--bundle: no test bundle in ${dir ?? "(no folder given)"}`);
    }
    return { dir, done: () => {} };
  }
  const dir = mkdtempSync(join(tmpdir(), prefix));
  buildTestBundle(dir);
  return { dir, done: () => rmSync(dir, { recursive: true, force: true }) };
}

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
};

export function serveFolder(root) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname));
    let file = join(root, path);
    if (!file.startsWith(root) || !existsSync(file) || statSync(file).isDirectory()) file = join(root, "index.html");
    response.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
      resolve({ base: `http://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(done)) });
    });
  });
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
    ],
  });
}

// A context whose pages talk to `backend`.
export async function newContext(browser, backend, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 }, ...options });
  await context.exposeBinding("__bvHost", (_source, label, cmd, argsJson) =>
    backend.invoke(label, cmd, JSON.parse(argsJson)),
  );
  return context;
}

// Opens the window `label` at `path`; `clock` installs Playwright's fake clock first.
export async function openWindow(
  context,
  backend,
  base,
  label,
  { path = "/", platform = "linux", clock, errors } = {},
) {
  const page = await context.newPage();
  if (clock) await page.clock.install(clock === true ? {} : clock);
  await page.addInitScript(
    ({ label, platform }) => {
      window.__BV_TEST_BRIDGE__ = { label, platform, host: true };
    },
    { label, platform },
  );
  page.on("pageerror", (error) => errors?.push(`${label}: ${error.message}`));
  backend.pages.set(label, page);
  backend.destroyed.delete(label);
  page.on("close", () => {
    if (backend.pages.get(label) === page) backend.pages.delete(label);
  });
  await page.goto(`${base}${path}`);
  return page;
}

// Stops the page's installed clock `aheadMs` from its now. Until then the clock runs with
// real time: on a busy machine the moment aimed at may be past by the time the pause
// arrives, so it aims again (five tries).
export async function pauseClock(page, aheadMs) {
  for (let attempt = 1; ; attempt++) {
    try {
      await page.clock.pauseAt(await page.evaluate((ms) => Date.now() + ms, aheadMs));
      return;
    } catch (error) {
      if (attempt === 5 || !String(error).includes("to the past")) throw error;
    }
  }
}
