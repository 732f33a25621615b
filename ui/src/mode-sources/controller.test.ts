import { describe, expect, it, vi } from "vitest";
import type { ToastOptions } from "../shell/toasts";
import { SourcesController, pickedPaths } from "./controller";
import { deferred, settleTimers } from "../testing/deferred";
import { fileRow as textFileRow, folderRow } from "../testing/mode-source-rows";

type Handler = (args: Record<string, unknown>) => unknown;

interface Shown {
  error: boolean;
  title: string;
  description: string;
  options: ToastOptions;
}

// The controller's tests start from files without text.
const fileRow = (id: string, filename: string, o: Record<string, unknown> = {}) =>
  textFileRow(id, filename, { charCount: 0, ...o });

// Lets every answer already given reach the controller.
const settle = settleTimers;

// A controller over scripted commands; every command without a handler fails.
function rig(handlers: Record<string, Handler> = {}) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const shown: Shown[] = [];
  const dismissed: string[] = [];
  const warnings: string[] = [];
  let clock = 5000;
  const controller = new SourcesController({
    invoke: (cmd, args = {}) => {
      calls.push({ cmd, args });
      const handler = handlers[cmd];
      if (handler === undefined) return Promise.reject(`no handler for ${cmd}`);
      return Promise.resolve().then(() => handler(args));
    },
    toaster: {
      show: (title, description, options = {}) => {
        shown.push({ error: false, title, description, options });
        return Promise.resolve();
      },
      showError: (title, description, options = {}) => {
        shown.push({ error: true, title, description, options });
        return Promise.resolve();
      },
      dismiss: (id) => dismissed.push(id),
    },
    now: () => clock++,
    warn: (message) => warnings.push(message),
  });
  const commands = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  const names = () => controller.state().files.map((f) => f.filename);
  return { controller, handlers, calls, commands, shown, dismissed, warnings, names };
}

// A controller editing mode m1 with these files and folders loaded.
async function loaded(files: unknown[] = [], folders: unknown[] = [], handlers: Record<string, Handler> = {}) {
  const r = rig({ list_mode_files: () => files, list_mode_directories: () => folders, ...handlers });
  r.controller.setMode("m1");
  await vi.waitFor(() => expect(r.controller.state().loaded).toBe(true));
  return r;
}

const tenNames = Array.from({ length: 10 }, (_, i) => `f${i}.md`);

describe("loading", () => {
  it("loads the files and folders of the edited mode together", async () => {
    const r = await loaded([fileRow("f1", "a.md")], [folderRow("d1", "/src/app", { lastSyncedMs: 99 })]);
    expect(r.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["list_mode_files", { modeId: "m1" }],
      ["list_mode_directories", { modeId: "m1" }],
    ]);
    expect(r.names()).toEqual(["a.md"]);
    expect(r.controller.state().directories).toEqual([
      { id: "d1", dirPath: "/src/app", fileCount: 4, lastSyncedMs: 99 },
    ]);
    expect(r.controller.state().loading).toBe(false);
  });

  it("loads nothing for a new mode", () => {
    const r = rig();
    r.controller.setMode(undefined);
    expect(r.calls).toEqual([]);
  });

  it("keeps the failure's text for the section", async () => {
    const r = rig({ list_mode_files: () => [], list_mode_directories: () => Promise.reject("database is locked") });
    r.controller.setMode("m1");
    await vi.waitFor(() => expect(r.controller.state().loaded).toBe(true));
    expect(r.controller.state().error).toBe("database is locked");
    expect(r.warnings).toHaveLength(1);
  });

  it("drops the lists of a mode that is no longer edited", async () => {
    const first = deferred();
    const r = rig({
      list_mode_files: (args) => (args.modeId === "m1" ? first.promise : [fileRow("f2", "second.md")]),
      list_mode_directories: () => [],
    });
    r.controller.setMode("m1");
    r.controller.setMode("m2");
    await vi.waitFor(() => expect(r.names()).toEqual(["second.md"]));
    first.resolve([fileRow("f1", "first.md")]);
    await settle();
    expect(r.names()).toEqual(["second.md"]);
    expect(r.controller.state().modeId).toBe("m2");
  });
});

describe("file status events", () => {
  it.each([
    ["ready", { error: false, title: "Attached plan.pdf", description: "12,345 chars indexed." }, null],
    [
      "attached",
      { error: false, title: "Attached plan.pdf", description: "Preview only — no extractable text for search." },
      null,
    ],
    ["failed", { error: true, title: "plan.pdf failed", description: "Encrypted PDF" }, "Encrypted PDF"],
    ["failed", { error: true, title: "plan.pdf failed", description: "Parsing failed." }, null],
  ])("a listed file that is %s", async (status, toast, errorMessage) => {
    const r = await loaded([fileRow("f1", "plan.pdf", { status: "parsing" })]);
    r.controller.onFileStatus({ fileId: "f1", modeId: "m1", status, charCount: 12345, errorMessage });
    expect(r.dismissed).toEqual(["mode-file-upload-m1-plan.pdf"]);
    expect(r.shown).toEqual([{ ...toast, options: expect.objectContaining({ id: "mode-file-f1" }) as unknown }]);
    expect(r.controller.state().files[0]).toMatchObject({ status, charCount: 12345, errorMessage });
    expect(r.commands("list_mode_files")).toHaveLength(1);
  });

  it.each([
    ["ready", { error: false, title: "Attached", description: "7 chars indexed." }],
    ["attached", { error: false, title: "Attached", description: "Preview only — no extractable text for search." }],
    ["failed", { error: true, title: "Attachment failed", description: "Parsing failed." }],
  ])("an unlisted file that is %s reloads the list and clears the mode's attaching toasts", async (status, toast) => {
    const r = await loaded([], [], {
      "plugin:dialog|open": () => ["/d/a.pdf", "/d/b.pdf"],
      upload_mode_file: () => Promise.reject("source path does not exist"),
    });
    // Two attaching toasts that stay: their uploads are still running.
    const pending = deferred();
    r.handlers.upload_mode_file = () => pending.promise;
    const attaching = r.controller.attachFiles("m1");
    await vi.waitFor(() => expect(r.shown.map((s) => s.title)).toEqual(["Attaching…"]));
    r.controller.onFileStatus({ fileId: "f9", modeId: "m1", status, charCount: 7, errorMessage: null });
    expect(r.dismissed).toEqual(["mode-file-upload-m1-a.pdf"]);
    expect(r.shown.at(-1)).toMatchObject(toast);
    await vi.waitFor(() => expect(r.commands("list_mode_files")).toHaveLength(2));
    pending.resolve(fileRow("f10", "a.pdf"));
    r.handlers.upload_mode_file = () => fileRow("f11", "b.pdf");
    await attaching;
  });

  it("keeps the newest list when reloads answer out of order", async () => {
    const r = await loaded();
    const answers = [deferred(), deferred()];
    const queue = [...answers];
    r.handlers.list_mode_files = () => queue.shift()?.promise;
    const unlisted = { modeId: "m1", status: "ready", charCount: 1, errorMessage: null };
    r.controller.onFileStatus({ ...unlisted, fileId: "f1" });
    r.controller.onFileStatus({ ...unlisted, fileId: "f2" });
    await vi.waitFor(() => expect(r.commands("list_mode_files")).toHaveLength(3));
    answers[1]?.resolve([fileRow("f2", "b.md"), fileRow("f1", "a.md")]);
    await vi.waitFor(() => expect(r.names()).toEqual(["b.md", "a.md"]));
    answers[0]?.resolve([fileRow("f1", "a.md")]);
    await settle();
    expect(r.names()).toEqual(["b.md", "a.md"]);
  });

  it("ignores events of other modes and unreadable ones", async () => {
    const r = await loaded([fileRow("f1", "plan.pdf", { status: "parsing" })]);
    r.controller.onFileStatus({ fileId: "f1", modeId: "m2", status: "ready", charCount: 1, errorMessage: null });
    r.controller.onFileStatus({ fileId: "f1" });
    expect(r.shown).toEqual([]);
    expect(r.controller.state().files[0]?.status).toBe("parsing");
    expect(r.warnings).toHaveLength(1);
  });
});

describe("folder index events", () => {
  const index = (o: Record<string, unknown>) => ({
    directoryId: "d1",
    fileId: "",
    modeId: "m1",
    relativePath: "",
    currentFile: null,
    status: "indexing",
    charCount: 0,
    errorMessage: null,
    progress: { indexed: 0, total: 50 },
    ...o,
  });

  it.each([
    [
      index({ status: "failed", fileId: "f3", relativePath: "docs/a.pdf", errorMessage: "bad xref" }),
      { error: true, title: "Failed to index docs/a.pdf", description: "bad xref", options: { id: "dir-file-f3" } },
    ],
    [
      index({ status: "failed", fileId: "f3", relativePath: "docs/a.pdf" }),
      {
        error: true,
        title: "Failed to index docs/a.pdf",
        description: "Unknown error",
        options: { id: "dir-file-f3" },
      },
    ],
    [
      index({ status: "indexed", progress: { indexed: 50, total: 50 } }),
      {
        error: false,
        title: "Directory indexed",
        description: "50 file(s) ready as context.",
        options: { duration: 5000 },
      },
    ],
    [
      index({ status: "indexed_with_errors", progress: { indexed: 5, total: 50 } }),
      {
        error: true,
        title: "Directory indexed with errors",
        description: "5 file(s) indexed, 45 failed.",
        options: { duration: 8000 },
      },
    ],
    [
      index({ status: "index_failed", errorMessage: "walk failed" }),
      { error: true, title: "Directory indexing failed", description: "walk failed", options: {} },
    ],
    [
      index({ status: "index_failed" }),
      { error: true, title: "Directory indexing failed", description: "No files could be indexed.", options: {} },
    ],
  ])("%#: %j", async (event, toast) => {
    const r = await loaded([], [folderRow("d1", "/src/app")]);
    r.controller.onIndexStatus(event);
    expect(r.shown).toEqual([{ ...toast, options: expect.objectContaining(toast.options) as unknown }]);
  });

  it("follows the progress until the run ends", async () => {
    const r = await loaded([], [folderRow("d1", "/src/app")]);
    r.controller.onIndexStatus(index({}));
    expect(r.controller.state().progress).toEqual({ d1: { indexed: 0, total: 50, currentFile: undefined } });
    r.controller.onIndexStatus(index({ status: "ready", currentFile: "b.md", progress: { indexed: 20, total: 50 } }));
    r.controller.onIndexStatus(index({ status: "ready", currentFile: "a.md", progress: { indexed: 10, total: 50 } }));
    expect(r.controller.state().progress).toEqual({ d1: { indexed: 20, total: 50, currentFile: "a.md" } });
    r.controller.onIndexStatus(index({ status: "indexed", progress: { indexed: 50, total: 50 } }));
    expect(r.controller.state().progress).toEqual({});
    r.controller.onIndexStatus(index({ modeId: "m2" }));
    expect(r.controller.state().progress).toEqual({});
  });

  it("reloads the folders when the mode's folders were synced", async () => {
    const r = await loaded([], [folderRow("d1", "/src/app")]);
    r.handlers.list_mode_directories = () => [folderRow("d1", "/src/app", { lastSyncedMs: 777 })];
    r.controller.onSyncUpdated({ directoryId: "d1", modeId: "m2" });
    r.controller.onSyncUpdated({ directoryId: "d1", modeId: "m1" });
    await vi.waitFor(() => expect(r.controller.state().directories[0]?.lastSyncedMs).toBe(777));
    expect(r.commands("list_mode_directories")).toHaveLength(2);
  });
});

describe("uploading a list of paths", () => {
  it("shows a row for each file while it uploads and then the answered row", async () => {
    const r = await loaded([fileRow("f1", "old.md")]);
    const upload = deferred();
    r.handlers.upload_mode_file = () => upload.promise;
    const batch = r.controller.uploadPaths(["/d/new.pdf"]);
    await vi.waitFor(() => expect(r.commands("upload_mode_file")).toHaveLength(1));
    expect(r.controller.state()).toMatchObject({ uploading: true });
    expect(r.controller.state().files[0]).toMatchObject({ id: "pending-new.pdf-5000", status: "parsing" });
    upload.resolve(fileRow("f2", "new.pdf", { status: "parsing" }));
    await batch;
    expect(r.controller.state().files.map((f) => f.id)).toEqual(["f2", "f1"]);
    expect(r.controller.state().uploading).toBe(false);
    expect(r.commands("upload_mode_file")[0]?.args).toEqual({ modeId: "m1", srcPath: "/d/new.pdf" });
  });

  it("keeps the first files that fit and says the rest were skipped", async () => {
    const r = await loaded(
      ["a", "b", "c"].map((n) => fileRow(n, `${n}.md`)),
      [],
      {
        upload_mode_file: (args) => fileRow(String(args.srcPath), String(args.srcPath).slice(3)),
      },
    );
    await r.controller.uploadPaths(Array.from({ length: 12 }, (_, i) => `/d/${i + 1}.pdf`));
    expect(r.commands("upload_mode_file").map((c) => c.args.srcPath)).toEqual(
      Array.from({ length: 7 }, (_, i) => `/d/${i + 1}.pdf`),
    );
    expect(r.shown).toEqual([
      {
        error: true,
        title: "File limit reached",
        description: "Only 7 more files can be added (max 10). The extra selection was skipped.",
        options: {},
      },
    ]);
    expect(r.controller.state().files).toHaveLength(10);
  });

  it("says so and sends nothing when the mode is full", async () => {
    const r = await loaded(tenNames.map((n) => fileRow(n, n)));
    await r.controller.uploadPaths(["/d/one.pdf"]);
    expect(r.commands("upload_mode_file")).toEqual([]);
    expect(r.shown).toMatchObject([
      {
        error: true,
        title: "File limit reached",
        description: "You can attach up to 10 files per mode. Delete some to add more.",
      },
    ]);
  });

  it("skips names already attached, ignoring case", async () => {
    const r = await loaded([fileRow("f1", "Plan.pdf")], [], { upload_mode_file: () => fileRow("f2", "b.md") });
    await r.controller.uploadPaths(["/d/plan.PDF", "/d/b.md"]);
    expect(r.shown[0]).toEqual({
      error: false,
      title: "Already attached",
      description: "1 file skipped — already in this mode.",
      options: { duration: 3000 },
    });
    expect(r.commands("upload_mode_file").map((c) => c.args.srcPath)).toEqual(["/d/b.md"]);
  });

  it("stops the batch at the back end's file limit", async () => {
    const r = await loaded([], [], {
      upload_mode_file: () =>
        Promise.reject("File limit reached: a mode can have up to 10 files. Delete a file to add another."),
    });
    await r.controller.uploadPaths(["/d/a.md", "/d/b.md", "/d/c.md"]);
    expect(r.commands("upload_mode_file")).toHaveLength(1);
    expect(r.shown.map((s) => s.title)).toEqual(["File limit reached"]);
    expect(r.controller.state().files).toEqual([]);
  });

  it("goes on after other failures, remembering the first for the section", async () => {
    const r = await loaded([], [], {
      upload_mode_file: (args) => {
        if (args.srcPath === "/d/a.md") return Promise.reject("Mode storage cap exceeded: 49.9 MB used of 50 MB.");
        if (args.srcPath === "/d/b.md") return Promise.reject("source path does not exist: /d/b.md");
        return fileRow("f3", "c.md");
      },
    });
    await r.controller.uploadPaths(["/d/a.md", "/d/b.md", "/d/c.md"]);
    expect(r.shown).toMatchObject([
      {
        error: true,
        title: "File limit exceeded",
        description: "This mode has reached its storage limit. Delete some files to add more.",
      },
      { error: true, title: "Upload failed", description: "source path does not exist: /d/b.md" },
    ]);
    expect(r.names()).toEqual(["c.md"]);
    expect(r.controller.state().error).toBe("Mode storage cap exceeded: 49.9 MB used of 50 MB.");
  });

  it("ignores a second batch while one runs", async () => {
    const upload = deferred();
    const r = await loaded([], [], { upload_mode_file: () => upload.promise });
    const batch = r.controller.uploadPaths(["/d/a.md"]);
    await r.controller.uploadPaths(["/d/b.md"]);
    r.controller.drop(["/d/c.md"]);
    upload.resolve(fileRow("f1", "a.md"));
    await batch;
    expect(r.commands("upload_mode_file").map((c) => c.args.srcPath)).toEqual(["/d/a.md"]);
  });

  it("keeps running uploads' rows when the list is loaded again meanwhile", async () => {
    const upload = deferred();
    const r = await loaded([], [], { upload_mode_file: () => upload.promise });
    const batch = r.controller.uploadPaths(["/d/a.md"]);
    await vi.waitFor(() => expect(r.commands("upload_mode_file")).toHaveLength(1));
    r.handlers.list_mode_files = () => [fileRow("x", "elsewhere.md")];
    r.controller.onFileStatus({ fileId: "x", modeId: "m1", status: "ready", charCount: 1, errorMessage: null });
    await vi.waitFor(() => expect(r.names()).toEqual(["a.md", "elsewhere.md"]));
    upload.resolve(fileRow("f1", "a.md"));
    await batch;
    expect(r.controller.state().files.map((f) => f.id)).toEqual(["f1", "x"]);
  });
});

describe("dropping files", () => {
  it("uploads the accepted kinds not attached yet", async () => {
    const r = await loaded([fileRow("f1", "brief.docx"), fileRow("f2", "Notes.md")], [], {
      upload_mode_file: (args) => fileRow(String(args.srcPath), "x"),
    });
    r.controller.drop(["/d/brief.docx", "/d/photo.png", "/d/notes.md", "/d/plan.pdf", "/d/plan.pdf"]);
    await vi.waitFor(() => expect(r.controller.state().uploading).toBe(false));
    // brief.docx is skipped by its exact name; notes.md by the upload step, ignoring case.
    expect(r.shown).toMatchObject([
      { title: "Already attached", description: "1 file skipped — already in this mode." },
      { title: "Already attached", description: "1 file skipped — already in this mode." },
    ]);
    expect(r.commands("upload_mode_file").map((c) => c.args.srcPath)).toEqual(["/d/plan.pdf"]);
  });

  it("does nothing for a new mode", () => {
    const r = rig();
    r.controller.drop(["/d/plan.pdf"]);
    expect(r.calls).toEqual([]);
  });
});

describe("attaching picked files", () => {
  it("asks for documents and attaches each with its toast", async () => {
    const r = await loaded([], [], {
      "plugin:dialog|open": () => "/d/plan.pdf",
      upload_mode_file: () => fileRow("f1", "plan.pdf", { status: "parsing" }),
    });
    await r.controller.attachFiles("m1");
    expect(r.commands("plugin:dialog|open")[0]?.args).toEqual({
      options: {
        multiple: true,
        filters: [{ name: "Documents", extensions: ["pdf", "txt", "md", "docx", "xlsx", "pptx", "csv"] }],
      },
    });
    expect(r.shown).toEqual([
      {
        error: false,
        title: "Attaching…",
        description: "plan.pdf",
        options: { id: "mode-file-upload-m1-plan.pdf", persistent: true },
      },
    ]);
    expect(r.names()).toEqual(["plan.pdf"]);
    expect(r.dismissed).toEqual([]);
  });

  it("does nothing when the picker is cancelled", async () => {
    const r = await loaded([], [], { "plugin:dialog|open": () => null });
    await r.controller.attachFiles("m1");
    expect(r.commands("upload_mode_file")).toEqual([]);
    expect(r.shown).toEqual([]);
  });

  it.each([
    ["Mode storage cap exceeded: 50.0 MB used of 50 MB.", "File limit exceeded"],
    ["File limit reached: a mode can have up to 10 files.", "Upload failed"],
  ])("a failure (%s) takes the toast down and shows %s", async (error, title) => {
    const r = await loaded([], [], {
      "plugin:dialog|open": () => ["/d/a.md", "/d/b.md"],
      upload_mode_file: () => Promise.reject(error),
    });
    await r.controller.attachFiles("m1");
    expect(r.dismissed).toEqual(["mode-file-upload-m1-a.md", "mode-file-upload-m1-b.md"]);
    expect(r.shown.filter((s) => s.error).map((s) => s.title)).toEqual([title, title]);
  });

  it("attaches to a mode created just before, whose list is not shown yet", async () => {
    const r = rig({
      "plugin:dialog|open": () => ["/d/a.md"],
      upload_mode_file: () => fileRow("f1", "a.md", { modeId: "custom_9" }),
    });
    await r.controller.attachFiles("custom_9");
    expect(r.commands("upload_mode_file")[0]?.args).toEqual({ modeId: "custom_9", srcPath: "/d/a.md" });
    expect(r.controller.state().files).toEqual([]);
  });
});

describe("removing a file", () => {
  it("removes the row", async () => {
    const r = await loaded([fileRow("f1", "a.md"), fileRow("f2", "b.md")], [], { delete_mode_file: () => null });
    await r.controller.removeFile(r.controller.state().files[0]!);
    expect(r.commands("delete_mode_file")[0]?.args).toEqual({ fileId: "f1" });
    expect(r.names()).toEqual(["b.md"]);
  });

  it("keeps the row and the error when it fails", async () => {
    const r = await loaded([fileRow("f1", "a.md")], [], { delete_mode_file: () => Promise.reject("store closed") });
    await r.controller.removeFile(r.controller.state().files[0]!);
    expect(r.names()).toEqual(["a.md"]);
    expect(r.controller.state().error).toBe("store closed");
    expect(r.shown).toMatchObject([{ error: true, title: "Failed to remove file", description: "store closed" }]);
  });
});

describe("connecting a folder", () => {
  it("asks to save a new mode first", async () => {
    const r = rig();
    await r.controller.connectDirectory();
    expect(r.shown).toMatchObject([
      { title: "Save the mode first", description: "Create and save the mode before connecting a directory." },
    ]);
    expect(r.calls).toEqual([]);
  });

  it("connects the picked folder and puts it first", async () => {
    const r = await loaded([], [folderRow("d1", "/src/old")], {
      "plugin:dialog|open": () => "/src/app",
      connect_directory: () => folderRow("d2", "/src/app", { fileCount: 12 }),
    });
    await r.controller.connectDirectory();
    expect(r.commands("plugin:dialog|open")[0]?.args).toEqual({ options: { directory: true } });
    expect(r.commands("connect_directory")[0]?.args).toEqual({ modeId: "m1", dirPath: "/src/app" });
    expect(r.controller.state().directories.map((d) => d.id)).toEqual(["d2", "d1"]);
    expect(r.shown).toEqual([
      {
        error: false,
        title: "Directory connected",
        description: "12 file(s) found. Files will be indexed and available as context during meetings.",
        options: expect.objectContaining({ duration: 5000 }) as unknown,
      },
    ]);
  });

  it("replaces a folder connected again", async () => {
    const r = await loaded([], [folderRow("d0", "/x"), folderRow("d1", "/src/app")], {
      "plugin:dialog|open": () => ["/src/app"],
      connect_directory: () => folderRow("d1", "/src/app", { fileCount: 9 }),
    });
    await r.controller.connectDirectory();
    expect(r.controller.state().directories.map((d) => [d.id, d.fileCount])).toEqual([
      ["d0", 4],
      ["d1", 9],
    ]);
  });

  it.each<[Record<string, Handler>, string, string]>([
    [
      { "plugin:dialog|open": () => Promise.reject("dialog refused") },
      "Could not open directory picker",
      "dialog refused",
    ],
    [
      {
        "plugin:dialog|open": () => "/",
        connect_directory: () => Promise.reject("Pick a project folder, not a whole drive or your home folder."),
      },
      "Failed to connect directory",
      "Pick a project folder, not a whole drive or your home folder.",
    ],
  ])("%# shows %s", async (handlers, title, description) => {
    const r = await loaded([], [], handlers);
    await r.controller.connectDirectory();
    expect(r.shown).toMatchObject([{ error: true, title, description }]);
    expect(r.controller.state().connecting).toBe(false);
  });

  it("does nothing when the picker is cancelled, and runs one connection at a time", async () => {
    const picked = deferred();
    const r = await loaded([], [], { "plugin:dialog|open": () => picked.promise });
    const first = r.controller.connectDirectory();
    await r.controller.connectDirectory();
    picked.resolve(null);
    await first;
    expect(r.commands("plugin:dialog|open")).toHaveLength(1);
    expect(r.commands("connect_directory")).toEqual([]);
    expect(r.shown).toEqual([]);
  });
});

describe("disconnecting a folder", () => {
  it("removes it and its progress", async () => {
    const r = await loaded([], [folderRow("d1", "/src/app")], { disconnect_mode_directory: () => null });
    r.controller.onIndexStatus({
      directoryId: "d1",
      modeId: "m1",
      status: "indexing",
      progress: { indexed: 0, total: 9 },
    });
    await r.controller.disconnectDirectory(r.controller.state().directories[0]!);
    expect(r.commands("disconnect_mode_directory")[0]?.args).toEqual({ directoryId: "d1" });
    expect(r.controller.state()).toMatchObject({ directories: [], progress: {} });
    expect(r.shown).toMatchObject([
      { error: false, title: "Directory disconnected", description: "The directory and its files have been removed." },
    ]);
  });

  it("keeps it when that fails", async () => {
    const r = await loaded([], [folderRow("d1", "/src/app")], {
      disconnect_mode_directory: () => Promise.reject("directory not found"),
    });
    await r.controller.disconnectDirectory(r.controller.state().directories[0]!);
    expect(r.controller.state().directories).toHaveLength(1);
    expect(r.shown).toMatchObject([
      { error: true, title: "Failed to disconnect directory", description: "directory not found" },
    ]);
  });
});

describe("creating a Markdown file", () => {
  it("stores it and shows its row", async () => {
    const r = await loaded([], [], { create_mode_markdown: () => fileRow("f7", "plan.md", { status: "parsing" }) });
    expect(await r.controller.createNote("m1", "plan.md", "# Plan")).toBe(true);
    expect(r.commands("create_mode_markdown")[0]?.args).toEqual({
      modeId: "m1",
      content: "# Plan",
      filename: "plan.md",
    });
    expect(r.names()).toEqual(["plan.md"]);
    expect(r.shown).toMatchObject([{ error: false, title: "Created plan.md", options: { id: "mode-file-f7" } }]);
  });

  it.each([
    ["File limit reached: a mode can have up to 10 files.", "File limit reached"],
    ["Mode storage cap exceeded: 50.0 MB used of 50 MB.", "File limit exceeded"],
    ["content is empty", "Failed to create file"],
  ])("a failure (%s) shows %s", async (error, title) => {
    const r = await loaded([], [], { create_mode_markdown: () => Promise.reject(error) });
    expect(await r.controller.createNote("m1", "plan.md", "x")).toBe(false);
    expect(r.shown).toMatchObject([{ error: true, title }]);
  });
});

describe("previews", () => {
  it("answers the content, or nothing after a notice", async () => {
    const r = await loaded([fileRow("f1", "a.md")], [], {
      get_mode_file_content: () => ({ content: "# A", filename: "a.md", mime: "text/markdown", isBinary: false }),
    });
    const file = r.controller.state().files[0]!;
    expect(await r.controller.fileContent(file)).toEqual({
      content: "# A",
      filename: "a.md",
      mime: "text/markdown",
      isBinary: false,
    });
    r.handlers.get_mode_file_content = () => Promise.reject("file not found");
    expect(await r.controller.fileContent(file)).toBeUndefined();
    r.handlers.open_mode_file = () => Promise.reject("xdg-open failed");
    await r.controller.openFile(file);
    expect(r.shown).toMatchObject([
      { error: true, title: "Failed to load file", description: "file not found" },
      { error: true, title: "Failed to open file", description: "xdg-open failed" },
    ]);
  });
});

describe("pickedPaths", () => {
  it.each([
    [null, []],
    ["", []],
    ["/a.md", ["/a.md"]],
    [
      ["/a.md", 3, "", "/b.md"],
      ["/a.md", "/b.md"],
    ],
  ])("%j gives %j", (answer, paths) => expect(pickedPaths(answer)).toEqual(paths));
});
