// Drives the connected-folder end-to-end test: builds the test page, prepares a
// private home with XDG folders, a document and a project folder that is a git
// repository (branch "main" with 45 files, branch "feature" adding one more),
// starts mode_files_folder_e2e_host with the detailed log on, opens the page in
// headless Chromium and lets it connect the folder and follow its indexing and
// its watcher. The page changes the folder, runs git and restarts the watchers
// through functions exposed here, and reads the host's log from a mark. Prints
// the measured write-to-sync latencies, one line per check, then
// "N passed, M failed".
//
//   node run.mjs <path of mode_files_folder_e2e_host> <folder for the built page>
/* global process, console, window */
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  buildPage,
  onPage,
  privateWorld,
  runDriver,
  startHost,
  stopHost,
  withTimeout,
} from "../../support/e2e/driver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [hostPath, pageDir] = process.argv.slice(2);
if (hostPath === undefined || pageDir === undefined) {
  console.error("usage: node run.mjs <mode_files_folder_e2e_host> <page folder>");
  process.exit(2);
}

function git(project, env, args) {
  const identity = ["-c", "user.name=e2e", "-c", "user.email=e2e@example.invalid", "-c", "commit.gpgsign=false"];
  execFileSync("git", [...identity, ...args], {
    cwd: project,
    env: { ...env, GIT_CONFIG_NOSYSTEM: "1", GIT_TERMINAL_PROMPT: "0" },
    stdio: ["ignore", "ignore", "pipe"],
  });
}

function prepare() {
  const { root, home, env } = privateWorld("bv-folder-e2e-");
  const project = join(home, "project");
  mkdirSync(project, { recursive: true });
  const text = join(root, "notes.txt");
  writeFileSync(text, "meeting notes");
  for (let i = 0; i < 45; i += 1) writeFileSync(join(project, `f${String(i).padStart(2, "0")}.md`), `# ${i}`);
  git(project, env, ["init", "-q", "-b", "main"]);
  git(project, env, ["add", "."]);
  git(project, env, ["commit", "-q", "-m", "files"]);
  git(project, env, ["switch", "-q", "-c", "feature"]);
  writeFileSync(join(project, "feature.md"), "# feature branch");
  git(project, env, ["add", "feature.md"]);
  git(project, env, ["commit", "-q", "-m", "feature"]);
  git(project, env, ["switch", "-q", "main"]);
  const log = join(env.XDG_DATA_HOME, "Brisvale", "logs", "brisvale.log");
  return { root, env: { ...env, BRISVALE_LOG: "1" }, log, paths: { text, project } };
}

// Applies the page's file operations in order inside the project; answers the
// time (Unix ms) right after the last one.
function applyOps(project, ops) {
  for (const op of ops) {
    if (op.op === "write") writeFileSync(join(project, op.name), op.text);
    else if (op.op === "rename") renameSync(join(project, op.from), join(project, op.to));
    else if (op.op === "remove") rmSync(join(project, op.name));
    else throw new Error(`unknown file operation ${JSON.stringify(op)}`);
  }
  return Date.now();
}

// The host's answers to "restart-watchers", in order of arrival.
function restartAnswers() {
  const waiting = [];
  const arrived = [];
  return {
    onLine(line) {
      if (!line.startsWith("WATCHERS-RESTART")) return false;
      const next = waiting.shift();
      if (next) next(line);
      else arrived.push(line);
      return true;
    },
    next() {
      const line = arrived.shift();
      return line !== undefined ? Promise.resolve(line) : new Promise((resolve) => waiting.push(resolve));
    },
  };
}

async function main() {
  await buildPage(here, pageDir, "connected folder end-to-end");
  const world = prepare();
  const answers = restartAnswers();
  const { host, ready } = startHost(hostPath, pageDir, { env: world.env, onLine: answers.onLine });
  try {
    return await onPage(await ready, "__folder", async (page) => {
      const project = world.paths.project;
      await page.exposeFunction("writeProjectFile", (name, text) => applyOps(project, [{ op: "write", name, text }]));
      await page.exposeFunction("changeProject", (ops) => applyOps(project, ops));
      await page.exposeFunction("gitInProject", (args) => {
        git(project, world.env, args);
        return Date.now();
      });
      await page.exposeFunction("restartWatchers", () => {
        host.stdin.write("restart-watchers\n");
        return withTimeout(answers.next(), "the watchers' restart", 30_000);
      });
      await page.exposeFunction("logMark", () => (existsSync(world.log) ? statSync(world.log).size : 0));
      await page.exposeFunction("logSince", (mark) =>
        existsSync(world.log) ? readFileSync(world.log).subarray(mark).toString("utf8") : "",
      );
      const checks = await withTimeout(
        page.evaluate((paths) => window.__folder.run(paths), world.paths),
        "the folder steps",
        150_000,
      );
      const latencies = await page.evaluate(() => window.__folder.latencies);
      console.log(`write-to-sync latencies (ms): ${latencies.map((l) => `${l.change} ${l.ms}`).join(", ")}`);
      return checks;
    });
  } finally {
    await stopHost(host);
    rmSync(world.root, { recursive: true, force: true });
  }
}

runDriver("connected-folder", main);
