// The watcher half of the connected-folder page: once the folder is indexed and
// watched, the driver changes it (single changes and editor saves, a burst, a
// git branch switch) and restarts the watchers; each step is checked against the
// folder's rows as list_mode_directories answers them, the
// "directory-sync-updated" events the page received, and the host's detailed
// log where only the log names what happened (the reconciliation's trigger).
// Waits are on the sync events: after each one the rows (and log) are read again.
import { invoke } from "../../../ui/src/bridge";
import { waitFor } from "../../support/e2e/page-kit";

export interface SyncUpdate {
  directoryId: string;
  modeId: string;
  at: number; // Unix ms on arrival
}

export interface Latency {
  change: string;
  ms: number;
}

type CheckFn = (name: string, ok: boolean, detail: unknown) => void;

type FileOp =
  | { op: "write"; name: string; text: string }
  | { op: "rename"; from: string; to: string }
  | { op: "remove"; name: string };

interface FolderFile {
  id: string;
  relativePath: string;
  sizeBytes: number;
}

interface Folder {
  id: string;
  status: string;
  fileCount: number;
  lastSyncedMs: number;
  files: FolderFile[];
}

declare global {
  interface Window {
    changeProject: (ops: FileOp[]) => Promise<number>;
    gitInProject: (args: string[]) => Promise<number>;
    restartWatchers: () => Promise<string>;
    logMark: () => Promise<number>;
    logSince: (mark: number) => Promise<string>;
  }
}

// The longest a single change may take from the driver's write to its sync. A
// single change is applied in a batch after half a second of quiet (about 0.6 s
// to the page when idle, past 1 s on a machine loaded far beyond its cores), while
// a change left to a reconciliation waits for more than 2 whole seconds of quiet
// (3 s or more): the ceiling tells the two apart without timing the machine. The
// driver prints the measured figures; bench/ holds the latency goal.
const syncCeilingMs = 2_500;

const write = (name: string, text: string): FileOp => ({ op: "write", name, text });
const rename = (from: string, to: string): FileOp => ({ op: "rename", from, to });
const remove = (name: string): FileOp => ({ op: "remove", name });

// One change and what it leaves: `path` with `size` bytes (null: no row), its row
// id kept when `sameId`; every other row stays as it was.
interface Change {
  name: string;
  ops: FileOp[];
  path: string;
  size: number | null;
  sameId: boolean;
}

const singleChanges: Change[] = [
  { name: "an edit", ops: [write("f03.md", "# three, edited")], path: "f03.md", size: 15, sameId: true },
  { name: "an addition", ops: [write("added.md", "# added")], path: "added.md", size: 7, sameId: false },
  { name: "a deletion", ops: [remove("f04.md")], path: "f04.md", size: null, sameId: false },
  {
    name: "a vim save (swap file, the file moved to name~, the new text written, both removed)",
    ops: [
      write(".f05.md.swp", "swap"),
      rename("f05.md", "f05.md~"),
      write("f05.md", "# five, saved by vim"),
      remove("f05.md~"),
      remove(".f05.md.swp"),
    ],
    path: "f05.md",
    size: 20,
    sameId: true,
  },
  {
    name: "a save through name~ renamed over the file",
    ops: [
      write(".f06.md.swp", "swap"),
      write("f06.md~", "# six, renamed over"),
      rename("f06.md~", "f06.md"),
      remove(".f06.md.swp"),
    ],
    path: "f06.md",
    size: 19,
    sameId: true,
  },
  {
    // A temporary name with an indexed extension: only its name keeps it out.
    name: "an edit beside a temporary file that stays (#f07.md)",
    ops: [write("#f07.md", "# draft"), write("f07.md", "# seven, edited")],
    path: "f07.md",
    size: 15,
    sameId: true,
  },
];

function rowsByPath(folder: Folder): Map<string, FolderFile> {
  return new Map(folder.files.map((f) => [f.relativePath, f]));
}

// The rows that differ between two listings other than at `except`.
function otherDifferences(before: Folder, after: Folder, except: Set<string>): string[] {
  const a = rowsByPath(before);
  const b = rowsByPath(after);
  const out: string[] = [];
  for (const path of new Set([...a.keys(), ...b.keys()])) {
    if (except.has(path)) continue;
    const x = a.get(path);
    const y = b.get(path);
    if (x?.id !== y?.id || x?.sizeBytes !== y?.sizeBytes) out.push(path);
  }
  return out;
}

function isTemporary(name: string): boolean {
  return name.startsWith("#") || name.endsWith("~") || name.endsWith(".swp");
}

function consistent(folder: Folder): boolean {
  return !folder.files.some((f) => isTemporary(f.relativePath)) && folder.fileCount === folder.files.length;
}

// The file names of the paths the watcher's log shows it handled, in order.
function handledNames(log: string): string[] {
  const lines = log.matchAll(/\[Watcher\] (?:file changed|path removed) event: "([^"]*)"/g);
  return [...lines].map((m) => (m[1] ?? "").split("/").pop() ?? "");
}

export class FolderWatch {
  private latencies_: Latency[] = [];

  constructor(
    private readonly folderId: string,
    private readonly syncs: SyncUpdate[],
    private readonly check: CheckFn,
  ) {}

  get latencies(): Latency[] {
    return this.latencies_;
  }

  async run(): Promise<Folder> {
    for (const change of singleChanges) await this.singleChange(change);
    await this.burst();
    await this.branchSwitch();
    await this.restart();
    return this.folder();
  }

  private ofFolder(): SyncUpdate[] {
    return this.syncs.filter((u) => u.directoryId === this.folderId);
  }

  private async folder(): Promise<Folder> {
    const folders = (await invoke("list_mode_directories", { modeId: "fold" })) as Folder[];
    const found = folders.find((f) => f.id === this.folderId);
    if (found === undefined) throw new Error(`the folder is not listed: ${JSON.stringify(folders)}`);
    return found;
  }

  // Takes the folder's sync events after the first `seen` one at a time, reading
  // the rows after each, until `holds` answers true for them or `ms` pass.
  // Answers the last rows read and the sync after which they held (or nothing).
  private async untilSynced(
    seen: number,
    what: string,
    holds: (folder: Folder) => Promise<boolean>,
    ms: number,
  ): Promise<{ folder: Folder; sync: SyncUpdate | undefined }> {
    const deadline = Date.now() + ms;
    let folder = await this.folder();
    for (let next = seen; ; next += 1) {
      const left = deadline - Date.now();
      if (left <= 0) return { folder, sync: undefined };
      try {
        await waitFor(() => this.ofFolder().length > next, what, left);
      } catch {
        return { folder, sync: undefined };
      }
      folder = await this.folder();
      if (await holds(folder)) return { folder, sync: this.ofFolder()[next] };
    }
  }

  private async singleChange(change: Change): Promise<void> {
    const before = await this.folder();
    const mark = await window.logMark();
    const seen = this.ofFolder().length;
    const oldId = rowsByPath(before).get(change.path)?.id;
    const wroteAt = await window.changeProject(change.ops);
    const holds = async (folder: Folder) => {
      const row = rowsByPath(folder).get(change.path);
      if (change.size === null) return row === undefined;
      return row?.sizeBytes === change.size && (!change.sameId || row.id === oldId);
    };
    const { folder, sync } = await this.untilSynced(seen, change.name, holds, 10_000);
    const others = otherDifferences(before, folder, new Set([change.path]));
    this.check(
      `${change.name} updates the folder's rows and nothing else`,
      sync !== undefined && others.length === 0 && consistent(folder),
      { row: rowsByPath(folder).get(change.path) ?? null, oldId, others, fileCount: folder.fileCount },
    );
    // The names the watcher handled: the changed file, never an editor's temporary file.
    const handled = handledNames(await window.logSince(mark));
    this.check(
      `${change.name} is handled for its file and no temporary file`,
      handled.includes(change.path) && !handled.some(isTemporary),
      handled,
    );
    const ms = sync === undefined ? -1 : sync.at - wroteAt;
    this.latencies_.push({ change: change.name, ms });
    this.check(
      `${change.name} is announced by a batch, within ${syncCeilingMs} ms of the write`,
      ms >= 0 && ms <= syncCeilingMs,
      {
        ms,
      },
    );
  }

  // 25 new files written at once: one reconciliation ("filesystem_burst") and one
  // sync. A single addition afterwards is the marker: its sync comes after any
  // the burst could still cause, and its batch holds only its own file.
  private async burst(): Promise<void> {
    const names = Array.from({ length: 25 }, (_, i) => `burst-${String(i).padStart(2, "0")}.md`);
    const mark = await window.logMark();
    const seen = this.ofFolder().length;
    await window.changeProject(names.map((name, i) => write(name, `# burst ${i}`)));
    const burstRows = async (folder: Folder) => {
      const rows = rowsByPath(folder);
      return names.every((name, i) => rows.get(name)?.sizeBytes === `# burst ${i}`.length);
    };
    const burst = await this.untilSynced(seen, "the burst's sync", burstRows, 20_000);
    this.check("25 quick changes all reach the folder's rows", burst.sync !== undefined && consistent(burst.folder), {
      fileCount: burst.folder.fileCount,
    });

    const afterBurst = this.ofFolder().length;
    await window.changeProject([write("after-burst.md", "# marker")]);
    const marker = await this.untilSynced(
      afterBurst,
      "the marker's sync",
      async (folder) => rowsByPath(folder).has("after-burst.md"),
      10_000,
    );
    const syncs = this.ofFolder().length - seen;
    const log = await window.logSince(mark);
    const reconciliations = log.match(/reconcile trigger=\S+/g) ?? [];
    const batches = log.match(/batch applied: \S+ \S+/g) ?? [];
    this.check(
      "25 quick changes give one reconciliation and one sync",
      marker.sync !== undefined &&
        syncs === 2 &&
        JSON.stringify(reconciliations) === JSON.stringify(["reconcile trigger=filesystem_burst"]) &&
        JSON.stringify(batches) === JSON.stringify(["batch applied: changed=1 removed=0"]),
      { syncs, reconciliations, batches },
    );
  }

  // `git switch feature` (a branch adding feature.md): the watcher reads the new
  // branch and reconciles with the trigger "branch_changed".
  private async branchSwitch(): Promise<void> {
    const before = await this.folder();
    const mark = await window.logMark();
    const seen = this.ofFolder().length;
    const branchLine = 'reconcile trigger=branch_changed branch=Some("feature")';
    let log = "";
    const switched = async (folder: Folder) => {
      log = await window.logSince(mark);
      return (
        rowsByPath(folder).get("feature.md")?.sizeBytes === 16 &&
        log.includes(branchLine) &&
        log.includes("reconcile complete") &&
        folder.status === "updated"
      );
    };
    await window.gitInProject(["switch", "-q", "feature"]);
    const { folder, sync } = await this.untilSynced(seen, "the branch switch", switched, 20_000);
    this.check(
      "git switch adds the branch's file to the rows",
      rowsByPath(folder).get("feature.md")?.sizeBytes === 16 &&
        otherDifferences(before, folder, new Set(["feature.md"])).length === 0,
      { feature: rowsByPath(folder).get("feature.md") ?? null },
    );
    this.check(
      'git switch reconciles the folder as "branch_changed" and marks it updated',
      sync !== undefined && log.includes(branchLine) && folder.status === "updated",
      { status: folder.status, reconciliations: log.match(/reconcile trigger=.*/g) ?? [] },
    );
  }

  // Stopping and starting the watchers with nothing changed on disk: the
  // start-up check finds the stored checkout state current and the folder
  // unchanged, writes no row and marks the folder synced.
  private async restart(): Promise<void> {
    const before = await this.folder();
    const mark = await window.logMark();
    const seen = this.ofFolder().length;
    const answer = await window.restartWatchers();
    this.check("the host restarts the watchers", answer === "WATCHERS-RESTARTED", answer);
    const { folder, sync } = await this.untilSynced(
      seen,
      "the start-up check",
      async (f) => f.lastSyncedMs > before.lastSyncedMs,
      20_000,
    );
    const log = await window.logSince(mark);
    const rowWrites =
      log.match(/\[Watcher\] (file changed|path removed) event.*|reconcile trigger=.*|batch applied.*/g) ?? [];
    this.check(
      "an unchanged restart checks quietly: no row rewritten, the folder marked synced",
      sync !== undefined &&
        log.includes("[Watcher] thread alive") &&
        rowWrites.length === 0 &&
        otherDifferences(before, folder, new Set()).length === 0 &&
        folder.status === "updated",
      { status: folder.status, lastSynced: [before.lastSyncedMs, folder.lastSyncedMs], rowWrites },
    );
  }
}
