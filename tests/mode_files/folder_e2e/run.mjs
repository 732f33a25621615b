// Drives the connected-folder end-to-end test: builds the test page, prepares a
// private home with XDG folders, a document and a project folder, starts
// mode_files_e2e_host, opens the page in headless Chromium and lets it connect the
// folder, follow its indexing and see the watcher sync a file the driver adds on
// the page's request; prints one line per check, then "N passed, M failed".
//
//   node run.mjs <path of mode_files_e2e_host> <folder for the built page>
/* global process, console, window */
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { buildPage, onPage, privateWorld, runDriver, startHost, stopHost, withTimeout } from "../../support/e2e/driver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [hostPath, pageDir] = process.argv.slice(2);
if (hostPath === undefined || pageDir === undefined) {
  console.error("usage: node run.mjs <mode_files_e2e_host> <page folder>");
  process.exit(2);
}

function prepare() {
  const { root, home, env } = privateWorld("bv-folder-e2e-");
  const project = join(home, "project");
  mkdirSync(project, { recursive: true });
  const text = join(root, "notes.txt");
  writeFileSync(text, "meeting notes");
  for (let i = 0; i < 45; i += 1) writeFileSync(join(project, `f${String(i).padStart(2, "0")}.md`), `# ${i}`);
  return { root, env, paths: { text, project } };
}

async function main() {
  await buildPage(here, pageDir, "connected folder end-to-end");
  const world = prepare();
  const { host, ready } = startHost(hostPath, pageDir, { env: world.env });
  try {
    return await onPage(await ready, "__folder", async (page) => {
      await page.exposeFunction("writeProjectFile", (name, text) => {
        writeFileSync(join(world.paths.project, name), text);
      });
      return await withTimeout(page.evaluate((paths) => window.__folder.run(paths), world.paths), "the folder steps", 120_000);
    });
  } finally {
    await stopHost(host);
    rmSync(world.root, { recursive: true, force: true });
  }
}

runDriver("connected-folder", main);
