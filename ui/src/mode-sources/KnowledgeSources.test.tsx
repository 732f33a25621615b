import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { testShell } from "../test-shell";
import type { TestShell } from "../test-shell";
import { fileRow, folderRow } from "../testing/mode-source-rows";
import { KnowledgeSources, useModeSources } from "./index";

// The parts of the mode editor that use the section: its counter, the attach menu and
// the section itself.
function Editor({ modeId }: { modeId: string | undefined }) {
  const sources = useModeSources(modeId);
  return (
    <>
      <p data-testid="counter">{`${sources.fileCount} files${sources.uploading ? ", uploading" : ""}`}</p>
      <button type="button" onClick={() => void sources.attachFiles("m1")}>
        Attach file
      </button>
      <button type="button" onClick={() => sources.createFile(modeId ?? "m1")}>
        Create file
      </button>
      <KnowledgeSources sources={sources} />
    </>
  );
}

// The editor of mode `mode` (null: a new, unsaved mode) over these answers.
function open(
  files: unknown[],
  folders: unknown[] = [],
  answers: Record<string, unknown> = {},
  mode: string | null = "m1",
) {
  const t = testShell("summary", { list_mode_files: files, list_mode_directories: folders, ...answers });
  const view = render(
    <ShellContext.Provider value={t.shell}>
      <Editor modeId={mode ?? undefined} />
    </ShellContext.Provider>,
  );
  const rerender = (id: string | undefined) =>
    view.rerender(
      <ShellContext.Provider value={t.shell}>
        <Editor modeId={id} />
      </ShellContext.Provider>,
    );
  return { t, view, rerender };
}

const section = () => screen.getByRole("region", { name: "Knowledge Sources" });
const toastsOf = (t: TestShell) => t.toasts.map((x) => [x.title, x.description]);
const drag = (t: TestShell, kind: string, paths: string[] = []) =>
  act(() => t.fake.sendEvent("window-file-drop", { kind, paths }));

afterEach(() => vi.useRealTimers());

describe("the section", () => {
  it("says it is loading, then shows the folders and files", async () => {
    const now = Date.now();
    const { t } = open(
      [
        fileRow("f1", "Quarterly planning notes.docx"),
        fileRow("f2", "scan.pdf", { status: "attached" }),
        fileRow("f3", "fresh.md", { status: "parsing" }),
      ],
      [folderRow("d1", "/home/ann/projects/app", { lastSyncedMs: now - 5 * 60_000 }), folderRow("d2", "/srv/docs")],
    );
    expect(within(section()).getByText("Loading…")).toBeTruthy();
    const folder = await within(section()).findByText("app");
    expect(screen.queryByText("Loading…")).toBeNull();
    expect(folder.getAttribute("title")).toBe("/home/ann/projects/app");
    expect(screen.getByText("Synced 5 min ago")).toBeTruthy();
    expect(screen.getByText("Not synced yet")).toBeTruthy();
    expect(screen.getByText("Quarterly pla…")).toBeTruthy();
    expect(screen.getByTitle("Attached (not searchable — no extractable text)").textContent).toContain("scan.pdf");
    const parsing = screen.getByTitle("Attaching — processing file…");
    expect(parsing.textContent).toContain("Attaching…");
    expect(within(parsing).queryByRole("button", { name: "Remove fresh.md" })).toBeNull();
    expect(
      screen.getByText(
        `"scan.pdf" has no extractable text and won't be used by the AI. Check the file has text in it (for a PDF, use an exported, non-scanned one).`,
      ),
    ).toBeTruthy();
    expect(screen.getByTestId("counter").textContent).toBe("3 files");
    expect(t.fake.invokesOf("list_mode_files")[0]?.args).toEqual({ modeId: "m1" });
  });

  it("loads nothing for a new mode and asks to save it before connecting a folder", async () => {
    const { t } = open([], [], {}, null);
    expect(screen.queryByText("Loading…")).toBeNull();
    act(() => screen.getByRole("button", { name: "Connect directory" }).click());
    await waitFor(() =>
      expect(toastsOf(t)).toEqual([["Save the mode first", "Create and save the mode before connecting a directory."]]),
    );
    expect(t.fake.invokesOf("list_mode_files")).toEqual([]);
    expect(t.fake.invokesOf("plugin:dialog|open")).toEqual([]);
  });

  it("shows a failed load's text", async () => {
    const { t } = open([]);
    t.fake.handle("list_mode_files", () => Promise.reject("no database for this user"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await screen.findByText("Knowledge Sources");
    act(() =>
      t.fake.sendEvent("mode-file-status-changed", { fileId: "x", modeId: "m1", status: "ready", charCount: 3 }),
    );
    expect(await within(section()).findByRole("alert")).toHaveProperty("textContent", "no database for this user");
    expect(warn).toHaveBeenCalled();
  });

  it("refreshes the sync label every 30 seconds", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2025, 4, 20, 12, 0, 0));
    open([], [folderRow("d1", "/srv/app", { lastSyncedMs: Date.now() - 20_000 })]);
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(screen.getByText("Synced just now")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(screen.getByText("Synced 1 min ago")).toBeTruthy();
  });

  it("follows a file's ingest and a folder's indexing", async () => {
    const { t } = open([fileRow("f1", "plan.pdf", { status: "parsing" })], [folderRow("d1", "/srv/app")]);
    await screen.findByText("plan.pdf");
    act(() =>
      t.fake.sendEvent("mode-file-status-changed", {
        fileId: "f1",
        modeId: "m1",
        status: "ready",
        charCount: 48213,
        errorMessage: null,
      }),
    );
    expect(screen.queryByText("Attaching…")).toBeNull();
    expect(screen.getByRole("button", { name: "Remove plan.pdf" })).toBeTruthy();
    expect(t.toasts.at(-1)).toMatchObject({
      title: "Attached plan.pdf",
      description: "48,213 chars indexed.",
      id: "mode-file-f1",
    });

    const progress = { directoryId: "d1", modeId: "m1", fileId: "f5", relativePath: "", currentFile: "a.md" };
    act(() =>
      t.fake.sendEvent("directory-index-status-changed", {
        ...progress,
        status: "ready",
        progress: { indexed: 20, total: 80 },
      }),
    );
    expect(screen.getByRole("progressbar", { name: "Indexing app" }).getAttribute("aria-valuenow")).toBe("20");
    act(() =>
      t.fake.sendEvent("directory-index-status-changed", {
        ...progress,
        status: "indexed",
        progress: { indexed: 80, total: 80 },
      }),
    );
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(t.toasts.at(-1)).toMatchObject({
      title: "Directory indexed",
      description: "80 file(s) ready as context.",
      duration: 5000,
    });
  });

  it("removes a file", async () => {
    const { t } = open([fileRow("f1", "plan.pdf"), fileRow("f2", "notes.md")], [], { delete_mode_file: null });
    fireEvent.click(await screen.findByRole("button", { name: "Remove plan.pdf" }));
    await waitFor(() => expect(screen.queryByText("plan.pdf")).toBeNull());
    expect(t.fake.invokesOf("delete_mode_file")[0]?.args).toEqual({ fileId: "f1" });
    expect(screen.getByTestId("counter").textContent).toBe("1 files");
  });
});

describe("attaching from the editor", () => {
  it("shows the upload in the counter and adds the file", async () => {
    const { t } = open([]);
    await waitFor(() => expect(t.fake.invokesOf("list_mode_directories")).toHaveLength(1));
    let finish: (row: unknown) => void = () => {};
    t.fake.handle("plugin:dialog|open", () => ["/home/ann/plan.pdf"]);
    t.fake.handle("upload_mode_file", () => new Promise((resolve) => (finish = resolve)));
    act(() => screen.getByRole("button", { name: "Attach file" }).click());
    await waitFor(() => expect(screen.getByTestId("counter").textContent).toBe("0 files, uploading"));
    expect(t.toasts).toMatchObject([
      { title: "Attaching…", description: "plan.pdf", id: "mode-file-upload-m1-plan.pdf" },
    ]);
    expect(t.toasts[0]?.duration).toBe(Infinity);
    act(() => finish(fileRow("f1", "plan.pdf", { status: "parsing" })));
    await waitFor(() => expect(screen.getByTestId("counter").textContent).toBe("1 files"));
    expect(screen.getByText("Attaching…")).toBeTruthy();
  });
});

describe("dropping files", () => {
  it("tells what can be dropped and attaches a drop once", async () => {
    const { t } = open([fileRow("f1", "notes.md")]);
    t.fake.handle("upload_mode_file", (args) => fileRow("f2", String(args.srcPath).slice(3)));
    await screen.findByText("notes.md");
    drag(t, "enter", ["/d/plan.pdf", "/d/photo.png"]);
    expect(screen.getByRole("status").textContent).toBe(
      "Some files aren't supported.Drop PDF, DOCX, XLSX, PPTX, CSV, TXT, or MD files only.",
    );
    drag(t, "leave");
    expect(screen.queryByRole("status")).toBeNull();
    drag(t, "enter", ["/d/plan.pdf", "/d/notes.md"]);
    drag(t, "over", ["/d/plan.pdf", "/d/notes.md"]);
    expect(screen.getByRole("status").textContent).toBe("Drop files to attach");
    drag(t, "drop", ["/d/plan.pdf", "/d/notes.md", "/d/photo.png"]);
    drag(t, "drop", ["/d/plan.pdf", "/d/notes.md", "/d/photo.png"]);
    expect(screen.queryByRole("status")).toBeNull();
    await screen.findByText("plan.pdf");
    expect(t.fake.invokesOf("upload_mode_file").map((i) => i.args)).toEqual([{ modeId: "m1", srcPath: "/d/plan.pdf" }]);
    expect(toastsOf(t)).toEqual([["Already attached", "1 file skipped — already in this mode."]]);
  });

  it("ignores drops on a new mode", () => {
    const { t } = open([], [], {}, null);
    drag(t, "enter", ["/d/plan.pdf"]);
    expect(screen.queryByRole("status")).toBeNull();
    drag(t, "drop", ["/d/plan.pdf"]);
    expect(t.fake.invokesOf("upload_mode_file")).toEqual([]);
  });
});

describe("the preview", () => {
  const content = (filename: string, text: string | null, isBinary = false) => ({
    get_mode_file_content: { content: text, filename, mime: "", isBinary },
    open_mode_file: null,
  });

  it("renders Markdown without its raw HTML", async () => {
    const { t } = open([fileRow("f1", "Notes.MD")]);
    let answer: (value: unknown) => void = () => {};
    t.fake.handle("get_mode_file_content", () => new Promise((resolve) => (answer = resolve)));
    fireEvent.click(await screen.findByRole("button", { name: "Notes.MD" }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByRole("heading", { name: "Preview" })).toBeTruthy();
    act(() => answer(content("Notes.MD", "# Agenda\n\n- **Ship** it\n\n<b>raw</b>").get_mode_file_content));
    expect(await within(dialog).findByRole("heading", { name: "Notes.MD" })).toBeTruthy();
    expect(within(dialog).getByRole("heading", { name: "Agenda" })).toBeTruthy();
    expect(within(dialog).getByText("Ship").tagName).toBe("STRONG");
    expect(dialog.querySelector("b")).toBeNull();
  });

  it("shows other text as it is", async () => {
    open([fileRow("f1", "table.csv")], [], content("table.csv", "# not a heading\na,b"));
    fireEvent.click(await screen.findByRole("button", { name: "table.csv" }));
    const dialog = await screen.findByRole("dialog");
    await waitFor(() => expect(dialog.querySelector("pre")?.textContent).toBe("# not a heading\na,b"));
  });

  it("offers to open a binary file", async () => {
    const { t } = open([fileRow("f1", "deck.pptx")], [], content("deck.pptx", null, true));
    fireEvent.click(await screen.findByRole("button", { name: "deck.pptx" }));
    expect(
      await screen.findByText("This file type can be previewed by opening it in your system viewer."),
    ).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Open file" }).click());
    await waitFor(() => expect(t.fake.invokesOf("open_mode_file")[0]?.args).toEqual({ fileId: "f1" }));
  });

  it("closes when the file cannot be loaded", async () => {
    const { t } = open([fileRow("f1", "gone.md")]);
    t.fake.handle("get_mode_file_content", () => Promise.reject("file not found"));
    vi.spyOn(console, "warn").mockImplementation(() => {});
    fireEvent.click(await screen.findByRole("button", { name: "gone.md" }));
    await waitFor(() => expect(toastsOf(t)).toEqual([["Failed to load file", "file not found"]]));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("is not offered while a file is processed", async () => {
    open([fileRow("f1", "fresh.md", { status: "parsing" })]);
    expect((await screen.findByRole("button", { name: "fresh.md" })).hasAttribute("disabled")).toBe(true);
  });
});

describe("the new Markdown file dialog", () => {
  const textArea = () => screen.getByPlaceholderText("Write your Markdown here...");
  const nameField = () => screen.getByPlaceholderText("filename.md");
  const dialogButton = (name: string) =>
    within(screen.getByRole("dialog", { name: "New Markdown File" })).getByRole("button", { name });

  it("saves the text under the cleaned name", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2025, 2, 4, 9, 30, 5));
    const { t } = open([], [], { create_mode_markdown: fileRow("f9", "plan.md", { status: "parsing" }) });
    await act(() => vi.advanceTimersByTimeAsync(10));
    act(() => screen.getByRole("button", { name: "Create file" }).click());
    expect((nameField() as HTMLInputElement).value).toBe("note-2025-03-04-093005.md");
    expect(dialogButton("Save").hasAttribute("disabled")).toBe(true);
    fireEvent.change(textArea(), { target: { value: "# Plan\n\n| a | b |\n|---|---|\n| 1 | 2 |" } });
    fireEvent.change(nameField(), { target: { value: "..my plan" } });
    act(() => screen.getByRole("tab", { name: "Preview" }).click());
    expect(screen.getByRole("heading", { name: "Plan" })).toBeTruthy();
    expect(screen.getByRole("table")).toBeTruthy();
    act(() => dialogButton("Save").click());
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(t.fake.invokesOf("create_mode_markdown")[0]?.args).toEqual({
      modeId: "m1",
      content: "# Plan\n\n| a | b |\n|---|---|\n| 1 | 2 |",
      filename: "myplan.md",
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(t.toasts).toMatchObject([{ title: "Created plan.md", id: "mode-file-f9" }]);
    expect(screen.getByText("plan.md")).toBeTruthy();
  });

  it("saves with Enter in the name field, and stays open when that fails", async () => {
    const { t } = open([]);
    t.fake.handle("create_mode_markdown", () => Promise.reject("Mode storage cap exceeded: 50.0 MB used of 50 MB."));
    vi.spyOn(console, "warn").mockImplementation(() => {});
    act(() => screen.getByRole("button", { name: "Create file" }).click());
    fireEvent.keyDown(nameField(), { key: "Enter" });
    expect(t.fake.invokesOf("create_mode_markdown")).toEqual([]);
    act(() => screen.getByRole("tab", { name: "Preview" }).click());
    expect(screen.getByText("Nothing to preview yet.")).toBeTruthy();
    act(() => screen.getByRole("tab", { name: "Edit" }).click());
    fireEvent.change(textArea(), { target: { value: "text" } });
    fireEvent.keyDown(nameField(), { key: "Enter" });
    await waitFor(() =>
      expect(toastsOf(t)).toEqual([
        ["File limit exceeded", "This mode has reached its storage limit. Delete some files to add more."],
      ]),
    );
    expect(screen.getByRole("dialog", { name: "New Markdown File" })).toBeTruthy();
    // The toast comes from the failed save, the enabled button a moment after it.
    await waitFor(() => expect(dialogButton("Save").hasAttribute("disabled")).toBe(false));
  });

  it("asks before closing with text, and discards it on Cancel", () => {
    open([]);
    act(() => screen.getByRole("button", { name: "Create file" }).click());
    fireEvent.change(nameField(), { target: { value: "draft.md" } });
    fireEvent.change(textArea(), { target: { value: "keep me?" } });
    act(() => dialogButton("Cancel").click());
    const ask = screen.getByRole("alertdialog", { name: "Save this file?" });
    expect(within(ask).getByText("You have unsaved text in this file.")).toBeTruthy();
    act(() => within(ask).getByRole("button", { name: "Cancel" }).click());
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => screen.getByRole("button", { name: "Create file" }).click());
    expect((textArea() as HTMLTextAreaElement).value).toBe("");
    expect((nameField() as HTMLInputElement).value).toMatch(/^note-\d{4}-\d{2}-\d{2}-\d{6}\.md$/);
    act(() => screen.getByRole("button", { name: "Close" }).click());
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps each mode's draft while the editor is closed", () => {
    const first = open([], [], {}, "m7");
    act(() => screen.getByRole("button", { name: "Create file" }).click());
    fireEvent.change(nameField(), { target: { value: "ideas.md" } });
    fireEvent.change(textArea(), { target: { value: "- one" } });
    first.view.unmount();
    const again = open([], [], {}, "m7");
    act(() => screen.getByRole("button", { name: "Create file" }).click());
    expect((nameField() as HTMLInputElement).value).toBe("ideas.md");
    expect((textArea() as HTMLTextAreaElement).value).toBe("- one");
    again.view.unmount();
    open([], [], {}, "m8");
    act(() => screen.getByRole("button", { name: "Create file" }).click());
    expect((textArea() as HTMLTextAreaElement).value).toBe("");
  });
});

describe("folders", () => {
  it("connects a picked folder and disconnects it", async () => {
    const { t } = open([], [], {
      "plugin:dialog|open": "/home/ann/projects/app",
      connect_directory: folderRow("d1", "/home/ann/projects/app", { fileCount: 42 }),
      disconnect_mode_directory: null,
    });
    await waitFor(() => expect(t.fake.invokesOf("list_mode_directories")).toHaveLength(1));
    const connect = screen.getByRole("button", { name: "Connect directory" });
    expect(connect.getAttribute("title")).toBe("Connect a local directory as a context source");
    act(() => connect.click());
    expect(await screen.findByText("app")).toBeTruthy();
    expect(t.fake.invokesOf("connect_directory")[0]?.args).toEqual({ modeId: "m1", dirPath: "/home/ann/projects/app" });
    act(() => screen.getByRole("button", { name: "Disconnect app" }).click());
    await waitFor(() => expect(screen.queryByText("app")).toBeNull());
    expect(toastsOf(t)).toEqual([
      ["Directory connected", "42 file(s) found. Files will be indexed and available as context during meetings."],
      ["Directory disconnected", "The directory and its files have been removed."],
    ]);
  });

  it("loads the new mode's sources when the edited mode changes", async () => {
    const { t, rerender } = open([fileRow("f1", "first.md")]);
    await screen.findByText("first.md");
    t.fake.handle("list_mode_files", () => [fileRow("f2", "second.md", { modeId: "m2" })]);
    rerender("m2");
    expect(await screen.findByText("second.md")).toBeTruthy();
    expect(screen.queryByText("first.md")).toBeNull();
    expect(t.fake.invokesOf("list_mode_files").map((i) => i.args)).toEqual([{ modeId: "m1" }, { modeId: "m2" }]);
  });
});
