// The source-snapshot end-to-end page: the interface's real bridge over the
// WebSocket test transport, against the application's command table in
// snapshot_e2e_host. The driver calls window.__snapshots.run with the folders it
// prepared and reads back the checks.
import { invoke, listen } from "../../../../ui/src/bridge";
import { type Check, checkList, transportReady, waitFor } from "../../../support/e2e/page-kit";

interface Paths {
  text: string;
  project: string;
}

interface SourceSnapshot {
  block: string;
  compactBlock: string;
  paths: string[];
  totalChars: number;
  complete: boolean;
  budgetExceeded: boolean;
  revision: string;
  sourceCount: number;
  skippedCount: number;
  requiresModeRetrieval: boolean;
}

const invalidated: { modeId: string }[] = [];
const syncUpdated: { directoryId: string; modeId: string }[] = [];

async function refusal(command: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return { answered: await invoke(command, args) };
  } catch (error) {
    return error;
  }
}

const load = (charBudget: number) => invoke("load_mode_source_snapshot", { modeId: "snap", charBudget }) as Promise<SourceSnapshot>;

async function run(paths: Paths): Promise<Check[]> {
  const { checks, check } = checkList();
  await transportReady(check);
  await listen("source-snapshot-invalidated", (event) => {
    invalidated.push(event.payload as { modeId: string });
  });
  await listen("directory-sync-updated", (event) => {
    syncUpdated.push(event.payload as { directoryId: string; modeId: string });
  });

  await invoke("upload_mode_file", { modeId: "snap", srcPath: paths.text });
  await waitFor(() => invalidated.some((e) => e.modeId === "snap"), "the upload's invalidation").catch(() => undefined);
  check("an upload invalidates the mode", invalidated.some((e) => e.modeId === "snap"), invalidated);
  await invoke("connect_directory", { modeId: "snap", dirPath: paths.project });

  // Once any indexing of the folder is over: its end invalidates the mode, so a
  // later load builds again. A build that such an invalidation (the indexing's
  // end, the watcher's first sync) overlaps is refused as changed: load again.
  let snapshot: SourceSnapshot | undefined;
  for (let i = 0; i < 80; i += 1) {
    try {
      snapshot = await load(100_000);
      if (snapshot.paths.length === 2) break;
    } catch (e) {
      if (String(e) !== "source changed while snapshot was prepared") throw e;
    }
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  check(
    "the snapshot packs the folder's files",
    JSON.stringify(snapshot?.paths) === JSON.stringify(["dir-1/a.md", "dir-1/src/app.ts"]) && snapshot?.sourceCount === 2,
    snapshot?.paths,
  );
  check("the packer escapes the text", snapshot?.block.includes("1 &lt; 2 &amp;&amp; ok") === true, snapshot?.block);
  check("a secret-looking name is left out", snapshot?.block.includes("# T") === false && snapshot.skippedCount === 1, snapshot?.skippedCount);
  check(
    "the snapshot is complete, within budget, and knows of the upload",
    snapshot?.complete === true && !snapshot.budgetExceeded && snapshot.requiresModeRetrieval,
    snapshot,
  );
  check("the revision is a BLAKE3 digest", /^[0-9a-f]{64}$/.test(snapshot?.revision ?? ""), snapshot?.revision);
  check("totalChars counts the block", snapshot?.totalChars === snapshot?.block.length, snapshot?.totalChars);
  check(
    "the keys come in their order",
    Object.keys(snapshot ?? {}).join(",") ===
      "block,compactBlock,paths,totalChars,complete,budgetExceeded,revision,sourceCount,skippedCount,requiresModeRetrieval",
    Object.keys(snapshot ?? {}),
  );
  const warmed = (await invoke("warm_mode_source_snapshot", { modeId: "snap", charBudget: 100_000 })) as SourceSnapshot;
  check("warming answers the cached snapshot", warmed.revision === snapshot?.revision, warmed.revision);
  await waitFor(() => syncUpdated.some((e) => e.modeId === "snap"), "directory-sync-updated").catch(() => undefined);
  check("the recorded exclusions are announced", syncUpdated.some((e) => e.modeId === "snap"), syncUpdated);

  const tight = await load(1_025);
  check(
    "a budget with no room packs nothing and says so",
    tight.paths.length === 0 && tight.block === "" && tight.budgetExceeded && !tight.complete && tight.skippedCount === 3,
    tight,
  );
  check("a budget of 1,024 is refused", (await refusal("load_mode_source_snapshot", { modeId: "snap", charBudget: 1024 })) === "source snapshot budget is too small", null);
  check(
    "a missing budget is refused",
    (await refusal("warm_mode_source_snapshot", { modeId: "snap" })) === "command warm_mode_source_snapshot missing required key charBudget",
    null,
  );
  const general = await load(100_000);
  check("building the first budget again gives the same revision", general.revision === snapshot?.revision, general.revision);

  const workspace = (await invoke("prepare_mode_context_workspace", { modeId: "snap" })) as { documentPath: string; documentChars: number };
  check(
    "the workspace document is the snapshot's block",
    workspace.documentPath.endsWith("/snap/sources.md") && workspace.documentChars === general.block.trim().length,
    workspace,
  );

  invalidated.length = 0;
  await invoke("delete_mode_files", { modeId: "snap" });
  await waitFor(() => invalidated.some((e) => e.modeId === "snap"), "source-snapshot-invalidated").catch(() => undefined);
  check("deleting the mode's files invalidates its snapshot", invalidated.some((e) => e.modeId === "snap"), invalidated);
  const empty = await load(100_000);
  check("the mode without folders has the empty snapshot", empty.revision === "" && empty.paths.length === 0 && !empty.complete, empty);
  window.__documentPath = workspace.documentPath;
  return checks;
}

declare global {
  interface Window {
    __snapshots: { run: (paths: Paths) => Promise<Check[]> };
    __documentPath?: string;
  }
}
window.__snapshots = { run };
