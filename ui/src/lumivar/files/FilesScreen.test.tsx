import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ShellContext } from "../../shell/ShellContext";
import { testShell } from "../../test-shell";
import { FakeFiles } from "./fake-files";
import { FilesScreen } from "./FilesScreen";

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

let writeText = vi.fn<(text: string) => Promise<void>>();

beforeEach(() => {
  writeText = vi.fn<(text: string) => Promise<void>>(() => Promise.resolve());
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
});

async function renderFiles(build: (files: FakeFiles) => void = () => {}) {
  const t = testShell("main");
  const files = new FakeFiles(t.fake);
  build(files);
  render(
    <ShellContext.Provider value={t.shell}>
      <FilesScreen />
    </ShellContext.Provider>,
  );
  await settle();
  return { t, files, fake: t.fake };
}

async function openHome(build: (files: FakeFiles) => void) {
  const s = await renderFiles(build);
  fireEvent.click(within(screen.getByRole("region", { name: "Folders" })).getByRole("button", { name: "Home" }));
  await settle();
  return s;
}

const rows = () => within(screen.getByRole("table")).getAllByRole("row").slice(1);
const row = (name: string) => rows().find((r) => within(r).queryByText(name) !== null)!;
const list = () => screen.getByRole("table").parentElement!;

describe("the home view", () => {
  it("shows the places and the drives with their use", async () => {
    await renderFiles();
    expect(screen.getByRole("heading", { name: "Folders (1)" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Devices and drives (1)" })).toBeTruthy();
    expect(screen.getByText("125 GB free of 500 GB")).toBeTruthy();
    expect(screen.getByRole("meter", { name: "Disk used" }).getAttribute("aria-valuenow")).toBe("75");
    expect(screen.getAllByRole("button", { name: "This PC" })).toHaveLength(2);
    expect(screen.getByRole("searchbox", { name: "Search This PC" })).toHaveProperty("disabled", true);
  });
});

describe("a folder", () => {
  it("lists its entries with their columns and the item count, sorted by a column", async () => {
    await openHome((f) =>
      f
        .file("/home/ana/b.txt", "x".repeat(2000), Date.UTC(2024, 0, 2))
        .folder("/home/ana/Docs")
        .file("/home/ana/a.pdf", "p"),
    );
    expect(rows().map((r) => within(r).getAllByRole("cell")[0]?.textContent)).toEqual(["Docs", "a.pdf", "b.txt"]);
    expect(
      within(row("b.txt"))
        .getAllByRole("cell")
        .map((c) => c.textContent)
        .slice(2),
    ).toEqual(["TXT File", "2 KB"]);
    expect(screen.getByText("3 items")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Name" }));
    expect(rows().map((r) => within(r).getAllByRole("cell")[0]?.textContent)).toEqual(["Docs", "b.txt", "a.pdf"]);
    expect(screen.getByRole("searchbox", { name: "Search ana" })).toBeTruthy();
  });

  it("says when a folder is empty, selects with clicks and shows the selection's size", async () => {
    const s = await openHome((f) =>
      f.file("/home/ana/a.txt", "x".repeat(1500)).file("/home/ana/b.txt", "y").folder("/home/ana/E"),
    );
    fireEvent.click(row("a.txt"));
    fireEvent.click(row("b.txt"), { ctrlKey: true });
    expect(screen.getByText("2 items selected 2 KB")).toBeTruthy();
    fireEvent.doubleClick(row("E"));
    await settle();
    expect(screen.getByText("This folder is empty.")).toBeTruthy();
    expect(s.fake.invokesOf("fs_watch").at(-1)?.args).toEqual({ path: "/home/ana/E" });
  });

  it("asks before deleting for good with Shift+Delete", async () => {
    const s = await openHome((f) => f.file("/home/ana/notes.txt"));
    fireEvent.click(row("notes.txt"));
    fireEvent.keyDown(list(), { key: "Delete", shiftKey: true });
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.textContent).toContain('Permanently delete "notes.txt"? This can\'t be undone.');
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await settle();
    expect(s.fake.invokesOf("fs_delete")[0]?.args).toEqual({ paths: ["/home/ana/notes.txt"], permanent: true });
    expect(screen.getByText("This folder is empty.")).toBeTruthy();
  });

  it("renames from the context menu with the name selected up to the extension", async () => {
    const s = await openHome((f) => f.file("/home/ana/report.draft.txt").folder("/home/ana/Docs"));
    fireEvent.contextMenu(row("report.draft.txt"), { clientX: 20, clientY: 30 });
    const menu = screen.getByRole("menu");
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((i) => i.textContent),
    ).toEqual(["OpenEnter", "Open outside Brisvale", "CutCtrl+X", "CopyCtrl+C", "Copy path", "RenameF2", "DeleteDel"]);
    fireEvent.click(within(menu).getByRole("menuitem", { name: /Rename/ }));
    const field = screen.getByRole<HTMLInputElement>("textbox", { name: "New name" });
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 12]);
    fireEvent.change(field, { target: { value: "report.txt" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    expect(s.fake.invokesOf("fs_rename")[0]?.args).toEqual({ path: "/home/ana/report.draft.txt", name: "report.txt" });
    expect(row("report.txt").getAttribute("aria-selected")).toBe("true");
  });

  it("moves rows dropped on a folder and ignores a folder dropped on itself", async () => {
    const s = await openHome((f) => f.folder("/home/ana/Docs").file("/home/ana/a.txt"));
    const data = new Map<string, string>();
    const dataTransfer = {
      setData: (type: string, value: string) => data.set(type, value),
      getData: (type: string) => data.get(type) ?? "",
      get types() {
        return [...data.keys()];
      },
      effectAllowed: "",
      dropEffect: "",
    };
    fireEvent.dragStart(row("Docs"), { dataTransfer });
    fireEvent.drop(row("Docs"), { dataTransfer });
    await settle();
    expect(s.fake.invokesOf("fs_transfer")).toHaveLength(0);
    fireEvent.dragStart(row("a.txt"), { dataTransfer });
    fireEvent.drop(row("Docs"), { dataTransfer });
    await settle();
    expect(s.fake.invokesOf("fs_transfer")[0]?.args).toEqual({
      paths: ["/home/ana/a.txt"],
      dest: "/home/ana/Docs",
      copy: false,
    });
    expect(rows()).toHaveLength(1);
  });

  it("copies with Ctrl+C and shows the notice", async () => {
    const s = await openHome((f) => f.file("/home/ana/a.txt"));
    fireEvent.click(row("a.txt"));
    fireEvent.keyDown(list(), { key: "c", ctrlKey: true });
    await settle();
    expect(s.fake.invokesOf("fs_clipboard_set")[0]?.args).toEqual({ paths: ["/home/ana/a.txt"], cut: false });
    expect(screen.getByRole("status").textContent).toBe("1 item copied");
    expect(screen.getByRole("button", { name: "Paste (Ctrl+V)" })).toHaveProperty("disabled", false);
  });

  it("previews the selected file beside the list", async () => {
    await openHome((f) => f.file("/home/ana/a.txt", "first lines"));
    fireEvent.click(screen.getByRole("switch", { name: "Preview" }));
    expect(screen.getByRole("complementary", { name: "Preview" }).textContent).toContain(
      "Select a file to preview it.",
    );
    fireEvent.click(row("a.txt"));
    await settle();
    const pane = screen.getByRole("complementary", { name: "Preview" });
    expect(pane.textContent).toContain("first lines");
    expect(pane.textContent).toContain("a.txt");
  });
});

describe("the address bar", () => {
  it("says a terminal needs a folder when typed at home, and goes to typed paths", async () => {
    await renderFiles((f) => f.folder("/home/ana/Docs"));
    fireEvent.keyDown(screen.getByRole("navigation", { name: "Address" }), { key: "l", ctrlKey: true });
    const field = screen.getByRole("textbox", { name: "Address" });
    expect(field.getAttribute("placeholder")).toBe("Type a path, or terminal");
    fireEvent.change(field, { target: { value: "zsh" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getByRole("alert").textContent).toContain("Open a folder first, then type a terminal name here.");
    fireEvent.change(field, { target: { value: "/home/ana/Docs" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    expect(screen.queryByRole("textbox", { name: "Address" })).toBeNull();
    expect(screen.getByRole("button", { name: "Docs" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows a listing failure in the error line and stays", async () => {
    await renderFiles();
    fireEvent.keyDown(screen.getByRole("navigation", { name: "Address" }), { key: "F4" });
    const field = screen.getByRole("textbox", { name: "Address" });
    fireEvent.change(field, { target: { value: "/gone" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    expect(screen.getByRole("alert").textContent).toContain(
      "Can't find '/gone': No such file or directory (os error 2)",
    );
    expect(screen.getByRole("heading", { name: "Folders (1)" })).toBeTruthy();
  });
});

describe("search", () => {
  it("shows results as they stream and says when nothing matched", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const s = await openHome((f) => f.file("/home/ana/a.txt"));
      fireEvent.change(screen.getByRole("searchbox", { name: "Search ana" }), { target: { value: "zz" } });
      await act(() => vi.advanceTimersByTimeAsync(300));
      const call = s.fake.invokesOf("fs_search")[0]!;
      expect(call.args).toMatchObject({ path: "/home/ana", query: "zz" });
      expect(screen.getByText("Searching...")).toBeTruthy();
      expect(screen.getByText("Searching subfolders...")).toBeTruthy();
      const channel = (call.args.onResult as { __channel: number }).__channel;
      act(() => s.fake.sendChannel(channel, 0, { type: "done", truncated: false }));
      expect(screen.getByText('No items match "zz".')).toBeTruthy();
      fireEvent.change(screen.getByRole("searchbox", { name: "Search ana" }), { target: { value: "" } });
      expect(s.fake.invokesOf("fs_search_cancel")).toHaveLength(1);
      expect(rows()).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("file views", () => {
  it("opens a text file in a view and goes back to the list", async () => {
    await openHome((f) => f.file("/home/ana/notes.md", "# Notes\nline two"));
    fireEvent.doubleClick(row("notes.md"));
    await settle();
    await waitFor(() => expect(screen.getByText(/line two/)).toBeTruthy());
    const strip = screen.getByRole("tablist", { name: "Files" });
    expect(within(strip).getByRole("tab", { name: "notes.md" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(within(strip).getByRole("tab", { name: "Files" }));
    expect(screen.getByRole("table")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close notes.md" }));
    expect(screen.queryByRole("tablist", { name: "Files" })).toBeNull();
  });

  it("streams video from the media scheme without playing it", async () => {
    await openHome((f) => f.file("/home/ana/clip.mp4"));
    fireEvent.doubleClick(row("clip.mp4"));
    await settle();
    await settle();
    const video = document.querySelector("video")!;
    expect(video.getAttribute("src")).toBe("lumivar-media://localhost/0123456789abcdef0123456789abcdef");
    expect(video.hasAttribute("controls")).toBe(true);
    expect(video.autoplay).toBe(false);
  });

  it("offers to open outside a workbook it has no reader for", async () => {
    const s = await openHome((f) => f.file("/home/ana/old.xls", "x"));
    fireEvent.doubleClick(row("old.xls"));
    await waitFor(() =>
      expect(screen.getByText("This spreadsheet couldn't be shown in Brisvale's viewer.")).toBeTruthy(),
    );
    fireEvent.click(screen.getByRole("button", { name: "Open outside" }));
    await settle();
    expect(s.fake.invokesOf("fs_open")[0]?.args).toEqual({ path: "/home/ana/old.xls" });
  });

  it("offers files the application can't show to be opened outside", async () => {
    const s = await openHome((f) => f.file("/home/ana/a.zip"));
    fireEvent.click(row("a.zip"));
    fireEvent.keyDown(list(), { key: "Enter" });
    await settle();
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.textContent).toContain("Brisvale can't show .zip files.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Open outside" }));
    await settle();
    expect(s.fake.invokesOf("fs_open")[0]?.args).toEqual({ path: "/home/ana/a.zip" });
  });
});

describe("leaving the section", () => {
  it("stops the watch and remembers the folder for the next visit", async () => {
    const t = testShell("main");
    new FakeFiles(t.fake).folder("/home/ana/Docs");
    const view = render(
      <ShellContext.Provider value={t.shell}>
        <FilesScreen />
      </ShellContext.Provider>,
    );
    await settle();
    fireEvent.click(within(screen.getByRole("region", { name: "Folders" })).getByRole("button", { name: "Home" }));
    await settle();
    view.unmount();
    await settle();
    expect(t.fake.invokesOf("fs_watch").at(-1)?.args).toEqual({ path: null });
    render(
      <ShellContext.Provider value={t.shell}>
        <FilesScreen />
      </ShellContext.Provider>,
    );
    await settle();
    expect(row("Docs")).toBeTruthy();
    expect(t.fake.invokesOf("fs_watch").at(-1)?.args).toEqual({ path: "/home/ana" });
  });
});
