// The connected-folder end-to-end page: the interface's real bridge over the
// WebSocket test transport, against the application's command table in
// mode_files_folder_e2e_host. The driver calls window.__folder.run with the paths
// it prepared and reads back the checks; live.ts holds the watcher's steps.
import { invoke, listen } from "../../../ui/src/bridge";
import { type Check, checkList, transportReady, waitFor } from "../../support/e2e/page-kit";
import { FolderWatch, type Latency, type SyncUpdate } from "./live";

interface Paths {
  text: string;
  project: string;
}

interface IndexEvent {
  directoryId: string;
  fileId: string;
  modeId: string;
  relativePath: string;
  currentFile: string | null;
  status: string;
  charCount: number;
  errorMessage: string | null;
  progress: { indexed: number; total: number };
}

const indexEvents: IndexEvent[] = [];
const syncUpdates: SyncUpdate[] = [];
let watch: FolderWatch | undefined;
const fileStatuses: { fileId: string; status: string }[] = [];

async function run(paths: Paths): Promise<Check[]> {
  const { checks, check } = checkList();
  await transportReady(check);
  await listen("directory-index-status-changed", (event) => {
    indexEvents.push(event.payload as IndexEvent);
  });
  await listen("directory-sync-updated", (event) => {
    syncUpdates.push({ ...(event.payload as { directoryId: string; modeId: string }), at: Date.now() });
  });
  await listen("mode-file-status-changed", (event) => {
    fileStatuses.push(event.payload as { fileId: string; status: string });
  });

  // A document uploaded to the mode is what the meeting documents hand out.
  const uploaded = (await invoke("upload_mode_file", { modeId: "fold", srcPath: paths.text })) as { id: string };
  await waitFor(() => fileStatuses.some((s) => s.fileId === uploaded.id && s.status === "ready"), "the upload").catch(
    () => undefined,
  );
  const documents = await invoke("load_meeting_documents", { modeId: "fold" });
  check(
    "the ready upload loads as a meeting document",
    JSON.stringify(documents) === JSON.stringify([{ id: uploaded.id, filename: "notes.txt", text: "meeting notes" }]),
    documents,
  );

  const folder = (await invoke("connect_directory", { modeId: "fold", dirPath: paths.project })) as {
    id: string;
    fileCount: number;
  };
  check("the folder connects with its 45 files", folder.fileCount === 45, folder);
  const ofFolder = () => indexEvents.filter((e) => e.directoryId === folder.id);
  await waitFor(() => ofFolder().some((e) => e.fileId === "" && e.status !== "indexing"), "the indexing").catch(
    () => undefined,
  );
  const events = ofFolder();
  check(
    "indexing reports its start, every twentieth file, the last and its end",
    JSON.stringify(events.map((e) => [e.status, e.progress.indexed, e.progress.total])) ===
      JSON.stringify([
        ["indexing", 0, 45],
        ["ready", 20, 45],
        ["ready", 40, 45],
        ["ready", 45, 45],
        ["indexed", 45, 45],
      ]),
    events,
  );
  const start = events[0];
  const end = events[events.length - 1];
  check(
    "the start and end events carry no file",
    start !== undefined &&
      end !== undefined &&
      start.currentFile === null &&
      start.relativePath === "" &&
      end.fileId === "" &&
      end.currentFile === null &&
      end.modeId === "fold" &&
      end.errorMessage === null,
    [start, end],
  );
  const fileEvent = events[1];
  check(
    "a file event names its file and its size",
    // fNN.md holds "# N": the workers finish in any order, so the size follows the name.
    fileEvent !== undefined &&
      fileEvent.currentFile === fileEvent.relativePath &&
      fileEvent.charCount === `# ${Number(fileEvent.relativePath.slice(1, 3))}`.length,
    fileEvent,
  );
  const listed = (await invoke("list_mode_directories", { modeId: "fold" })) as { status: string }[];
  check("the folder is listed indexed", listed.length === 1 && listed[0]?.status === "indexed", listed);
  const stillDocuments = (await invoke("load_meeting_documents", { modeId: "fold" })) as unknown[];
  check("the folder's files are not meeting documents", stillDocuments.length === 1, stillDocuments);

  // The indexing started the folder's watcher: a file added afterwards is synced.
  // The watcher starts only after the run's end event, so on a busy machine the
  // first write can land before its watch exists; the file is written again each
  // second until a sync arrives or the wait ends.
  const synced = () => syncUpdates.some((u) => u.directoryId === folder.id);
  for (let attempt = 0; attempt < 30 && !synced(); attempt += 1) {
    await window.writeProjectFile("late.md", `# late ${attempt}`);
    await waitFor(synced, "the watcher's sync", 1_000).catch(() => undefined);
  }
  check(
    "the watcher syncs a file added after indexing",
    syncUpdates.some((u) => u.directoryId === folder.id),
    syncUpdates,
  );

  watch = new FolderWatch(folder.id, syncUpdates, check);
  const last = await watch.run();
  const removed = await invoke("delete_mode_files", { modeId: "fold" });
  check(
    "deleting the mode removes the upload, the folder's files and the folder",
    last.files.length === 73 && removed === last.files.length + 2,
    { files: last.files.length, removed },
  );
  const pre = document.getElementById("results");
  if (pre !== null) pre.textContent = JSON.stringify({ checks }, null, 2);
  return checks;
}

declare global {
  interface Window {
    __folder: { run: (paths: Paths) => Promise<Check[]>; latencies: Latency[] };
    writeProjectFile: (name: string, text: string) => Promise<number>;
  }
}
window.__folder = {
  run,
  get latencies() {
    return watch?.latencies ?? [];
  },
};
