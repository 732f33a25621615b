// Drives the source-snapshot end-to-end test: builds the test page, prepares a
// private home with XDG folders, an uploaded text and a project folder, starts
// snapshot_e2e_host, opens the page in headless Chromium, loads, warms and
// invalidates snapshots through the interface's bridge, reads the workspace
// file the snapshot was written to, and prints one line per check, then
// "N passed, M failed".
//
//   node run.mjs <path of snapshot_e2e_host> <folder for the built page>
/* global process, console, window */
import { existsSync, mkdirSync, readFileSync, readdirSync as readdir, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { buildPage, onPage, privateWorld, runDriver, startHost, stopHost, withTimeout } from "../../../support/e2e/driver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [hostPath, pageDir] = process.argv.slice(2);
if (hostPath === undefined || pageDir === undefined) {
  console.error("usage: node run.mjs <snapshot_e2e_host> <page folder>");
  process.exit(2);
}

// A private world: XDG folders, a text to upload, a project folder, and the
// system temporary folder the packer's run folders go to.
function prepare() {
  const { root, home, env } = privateWorld("bv-snapshot-e2e-");
  const project = join(home, "project");
  const temp = join(root, "tmp");
  for (const dir of [join(project, "src"), temp]) mkdirSync(dir, { recursive: true });
  const text = join(root, "notes.txt");
  writeFileSync(text, "uploaded notes");
  writeFileSync(join(project, "a.md"), "# A\n");
  writeFileSync(join(project, "src", "app.ts"), "export const x = 1 < 2 && ok;\n");
  // Listed when connected, left out of the snapshot by its name.
  writeFileSync(join(project, "api_token.md"), "# T\n");
  return { root, env: { ...env, TMPDIR: temp }, temp, paths: { text, project } };
}

async function main() {
  await buildPage(here, pageDir, "source snapshots end-to-end");
  const world = prepare();
  const { host, ready } = startHost(hostPath, pageDir, { env: world.env });
  try {
    return await onPage(await ready, "__snapshots", async (page) => {
      const checks = await withTimeout(page.evaluate((paths) => window.__snapshots.run(paths), world.paths), "the snapshot steps", 120_000);
      const documentPath = await page.evaluate(() => window.__documentPath);
      const written = documentPath !== undefined && existsSync(documentPath) ? readFileSync(documentPath, "utf8") : "";
      // The deletion removed the workspace copies with the mode's snapshots.
      checks.push({ name: "the mode's deletion removed the workspace copy", ok: documentPath !== undefined && written === "", detail: documentPath ?? "" });
      const left = readdir(world.temp).filter((name) => name.startsWith("brisvale-repomix-"));
      checks.push({ name: "no packer folder is left behind", ok: left.length === 0, detail: left.join(",") });
      return checks;
    });
  } finally {
    await stopHost(host);
    rmSync(world.root, { recursive: true, force: true });
  }
}

runDriver("source-snapshot", main);
