// The mode-file end-to-end page: the interface's real bridge over the WebSocket
// test transport, against the application's command table in mode_files_e2e_host.
// The driver calls window.__modeFiles.run with the paths it prepared and reads back
// the checks.
import { activeBridge, invoke, listen } from "../../../ui/src/bridge";

interface Check {
  name: string;
  ok: boolean;
  detail: string;
}

interface Paths {
  text: string;
  home: string;
  project: string;
}

interface ModeFile {
  id: string;
  modeId: string;
  status: string;
  charCount: number;
}

const statuses: { fileId: string; status: string; charCount: number }[] = [];

interface IndexEvent {
  directoryId: string;
  fileId: string;
  relativePath: string;
  status: string;
  progress: { indexed: number; total: number };
}
const indexEvents: IndexEvent[] = [];
const syncUpdates: { directoryId: string; modeId: string }[] = [];

function waitFor(done: () => boolean, what: string, ms = 20_000): Promise<void> {
  const start = Date.now();
  return new Promise((resolve, reject) => {
    const poll = () => {
      if (done()) resolve();
      else if (Date.now() - start > ms) reject(new Error(`timed out waiting for ${what}`));
      else setTimeout(poll, 10);
    };
    poll();
  });
}

async function refusal(command: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return { answered: await invoke(command, args) };
  } catch (error) {
    return error;
  }
}

async function run(paths: Paths): Promise<Check[]> {
  const checks: Check[] = [];
  const check = (name: string, ok: boolean, detail: unknown) =>
    checks.push({ name, ok, detail: JSON.stringify(detail) ?? "undefined" });
  const bridge = activeBridge();
  await waitFor(() => bridge.readiness() !== "connecting", "the socket");
  check("the WebSocket transport is ready", bridge.readiness() === "ready", bridge.readiness());
  await listen("mode-file-status-changed", (event) => {
    statuses.push(event.payload as { fileId: string; status: string; charCount: number });
  });
  await listen("directory-index-status-changed", (event) => {
    indexEvents.push(event.payload as IndexEvent);
  });
  await listen("directory-sync-updated", (event) => {
    syncUpdates.push(event.payload as { directoryId: string; modeId: string });
  });

  const uploaded = (await invoke("upload_mode_file", { modeId: "e2e", srcPath: paths.text })) as ModeFile;
  check("the upload answers parsing", uploaded.status === "parsing" && uploaded.modeId === "e2e", uploaded);
  await waitFor(() => statuses.some((s) => s.fileId === uploaded.id && s.status !== "parsing"), "the ingest").catch(
    () => undefined,
  );
  const end = statuses.find((s) => s.fileId === uploaded.id);
  check("the ingest announces ready", end?.status === "ready" && end.charCount === 14, statuses);
  const listed = (await invoke("list_mode_files", { modeId: "e2e" })) as ModeFile[];
  check("the listing shows the file ready", listed.length === 1 && listed[0]?.status === "ready", listed);
  const documents = (await invoke("load_meeting_documents", { modeId: "e2e" })) as unknown[];
  check(
    "the ready upload is a meeting document",
    JSON.stringify(documents) === JSON.stringify([{ id: uploaded.id, filename: "notes.txt", text: "hello from e2e" }]),
    documents,
  );

  const tooBroad = "Pick a project folder, not a whole drive or your home folder.";
  check("the root folder is refused", (await refusal("connect_directory", { modeId: "e2e", dirPath: "/" })) === tooBroad, "/");
  check(
    "the home folder is refused",
    (await refusal("connect_directory", { modeId: "e2e", dirPath: paths.home })) === tooBroad,
    paths.home,
  );
  const folder = (await invoke("connect_directory", { modeId: "e2e", dirPath: paths.project })) as {
    id: string;
    fileCount: number;
    status: string;
  };
  check("a project folder connects", folder.fileCount === 1 && folder.status === "connected", folder);
  const ofFolder = () => indexEvents.filter((e) => e.directoryId === folder.id);
  await waitFor(() => ofFolder().some((e) => e.fileId === "" && e.status !== "indexing"), "the indexing").catch(
    () => undefined,
  );
  check(
    "the folder's indexing reports its start, its file and its end",
    JSON.stringify(ofFolder().map((e) => [e.status, e.relativePath, e.progress.indexed, e.progress.total])) ===
      JSON.stringify([
        ["indexing", "", 0, 1],
        ["ready", "a.md", 1, 1],
        ["indexed", "", 1, 1],
      ]),
    ofFolder(),
  );
  const connected = (await invoke("list_mode_directories", { modeId: "e2e" })) as { status: string }[];
  check("the folder is listed indexed", connected.length === 1 && connected[0]?.status === "indexed", connected);
  // The indexer started the folder's watcher: a new file is noticed and synced.
  await window.writeProjectFile("b.md", "# B");
  await waitFor(() => syncUpdates.some((u) => u.directoryId === folder.id), "the watcher's sync").catch(() => undefined);
  check("the watcher syncs a file added after indexing", syncUpdates.some((u) => u.directoryId === folder.id), syncUpdates);
  check("the mode has a connected folder", (await invoke("has_connected_directory", { modeId: "e2e" })) === true, null);

  const content = (await invoke("get_mode_file_content", { fileId: uploaded.id })) as { content: string; isBinary: boolean };
  check("the file reads back", content.content === "hello from e2e" && !content.isBinary, content);
  const opened = await invoke("open_mode_file", { fileId: uploaded.id });
  check("the file opens", opened === null, opened);
  const path = (await invoke("get_mode_file_path", { fileId: uploaded.id })) as string;
  check("the path is the stored copy", path.endsWith(`${uploaded.id}.txt`), path);

  const removed = await invoke("delete_mode_files", { modeId: "e2e" });
  // The upload, the folder's two file rows (indexed, then added by the watcher) and the folder.
  check("deleting the mode removes the upload, the folder's files and the folder", removed === 4, removed);
  const after = (await invoke("list_mode_files", { modeId: "e2e" })) as ModeFile[];
  check("the mode is empty afterwards", after.length === 0, after);
  window.__openedPath = path;
  const pre = document.getElementById("results");
  if (pre !== null) pre.textContent = JSON.stringify({ checks, path }, null, 2);
  return checks;
}

declare global {
  interface Window {
    __modeFiles: { run: (paths: Paths) => Promise<Check[]> };
    __openedPath?: string;
    writeProjectFile: (name: string, text: string) => Promise<void>;
  }
}
window.__modeFiles = { run };
