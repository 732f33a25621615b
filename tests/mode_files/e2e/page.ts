// The mode-file end-to-end page: the interface's real bridge over the WebSocket
// test transport, against the application's command table in mode_files_e2e_host.
// The driver calls window.__modeFiles.run with the paths it prepared and reads back
// the checks.
import { invoke, listen } from "../../../ui/src/bridge";
import { type Check, checkList, transportReady, waitFor } from "../../support/e2e/page-kit";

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

async function refusal(command: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return { answered: await invoke(command, args) };
  } catch (error) {
    return error;
  }
}

async function run(paths: Paths): Promise<Check[]> {
  const { checks, check } = checkList();
  await transportReady(check);
  await listen("mode-file-status-changed", (event) => {
    statuses.push(event.payload as { fileId: string; status: string; charCount: number });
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

  const tooBroad = "Pick a project folder, not a whole drive or your home folder.";
  check("the root folder is refused", (await refusal("connect_directory", { modeId: "e2e", dirPath: "/" })) === tooBroad, "/");
  check(
    "the home folder is refused",
    (await refusal("connect_directory", { modeId: "e2e", dirPath: paths.home })) === tooBroad,
    paths.home,
  );
  const folder = (await invoke("connect_directory", { modeId: "e2e", dirPath: paths.project })) as {
    fileCount: number;
    status: string;
  };
  check("a project folder connects", folder.fileCount === 1 && folder.status === "connected", folder);
  check("the mode has a connected folder", (await invoke("has_connected_directory", { modeId: "e2e" })) === true, null);

  const content = (await invoke("get_mode_file_content", { fileId: uploaded.id })) as { content: string; isBinary: boolean };
  check("the file reads back", content.content === "hello from e2e" && !content.isBinary, content);
  const opened = await invoke("open_mode_file", { fileId: uploaded.id });
  check("the file opens", opened === null, opened);
  const path = (await invoke("get_mode_file_path", { fileId: uploaded.id })) as string;
  check("the path is the stored copy", path.endsWith(`${uploaded.id}.txt`), path);

  const removed = await invoke("delete_mode_files", { modeId: "e2e" });
  // The upload and the folder, and the folder file's row once its indexing wrote it.
  check("deleting the mode removes the upload and the folder", removed === 2 || removed === 3, removed);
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
  }
}
window.__modeFiles = { run };
