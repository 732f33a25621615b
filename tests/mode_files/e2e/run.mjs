// Drives the mode-file end-to-end test: builds the test page, prepares a private
// home with XDG folders, a text file and a project folder, puts a recording xdg-open
// first on the search path, starts mode_files_e2e_host (the application's command
// table behind the WebSocket test transport), opens the page in headless Chromium,
// uploads, connects, reads, opens and deletes through the interface's bridge, and
// prints one line per check, then "N passed, M failed".
//
//   node run.mjs <path of mode_files_e2e_host> <folder for the built page>
/* global process, console, window */
import { chmodSync, mkdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { buildPage, onPage, privateWorld, runDriver, startHost, stopHost, withTimeout } from "../../support/e2e/driver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [hostPath, pageDir] = process.argv.slice(2);
if (hostPath === undefined || pageDir === undefined) {
  console.error("usage: node run.mjs <mode_files_e2e_host> <page folder>");
  process.exit(2);
}

// A private world: XDG folders, the user's files, and the recording opener.
function prepare() {
  const { root, home, env } = privateWorld("bv-mode-files-e2e-");
  const project = join(home, "project");
  const bin = join(root, "bin");
  for (const dir of [project, bin]) mkdirSync(dir, { recursive: true });
  const text = join(root, "notes.txt");
  writeFileSync(text, "hello from e2e");
  writeFileSync(join(project, "a.md"), "# A");
  const opened = join(root, "opened.txt");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$@" >> "${opened}"\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  return { root, env: { ...env, PATH: `${bin}:${process.env.PATH ?? ""}` }, opened, paths: { text, home, project } };
}

async function main() {
  await buildPage(here, pageDir, "mode files end-to-end");
  const world = prepare();
  const { host, ready } = startHost(hostPath, pageDir, { env: world.env });
  try {
    return await onPage(await ready, "__modeFiles", async (page) => {
      const checks = await withTimeout(page.evaluate((paths) => window.__modeFiles.run(paths), world.paths), "the mode-file steps", 90_000);
      const openedPath = await page.evaluate(() => window.__openedPath);
      const recorded = existsSync(world.opened) ? readFileSync(world.opened, "utf8") : "";
      checks.push({ name: "xdg-open was run with the stored path", ok: recorded === `${openedPath}\n`, detail: recorded });
      return checks;
    });
  } finally {
    await stopHost(host);
    rmSync(world.root, { recursive: true, force: true });
  }
}

runDriver("mode-file", main);
