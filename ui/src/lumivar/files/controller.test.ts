import { describe, expect, it, vi } from "vitest";
import { createBridge } from "../../bridge";
import type { FilesController as Controller } from "./controller";
import { FilesController, searchShown, shownEntries } from "./controller";
import { FakeFiles } from "./fake-files";
import { statusParts } from "./status";

// Timers run when the test moves the clock past them.
function manualTimers() {
  let now = 0;
  let next = 0;
  const timers = new Map<number, { at: number; run: () => void }>();
  return {
    now: () => now,
    setTimer: (run: () => void, ms: number) => {
      timers.set(++next, { at: now + ms, run });
      return next;
    },
    clearTimer: (handle: unknown) => void timers.delete(handle as number),
    advance(ms: number) {
      now += ms;
      for (const [id, timer] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
        if (timer.at > now) continue;
        timers.delete(id);
        timer.run();
      }
    },
  };
}

const flush = async () => {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
};

function setup(build: (files: FakeFiles) => void = () => {}) {
  const files = new FakeFiles();
  build(files);
  const bridge = createBridge(files.fake);
  const timers = manualTimers();
  const writeText = vi.fn<(text: string) => Promise<void>>(() => Promise.resolve());
  const controller = new FilesController({
    invoke: (cmd, args) => bridge.invoke(cmd, args),
    subscribe: (event, handler) => bridge.subscribe(event, (received) => handler(received.payload)),
    writeText,
    now: timers.now,
    setTimer: timers.setTimer,
    clearTimer: timers.clearTimer,
    platform: "linux",
  });
  const detach = controller.attach();
  return { files, fake: files.fake, controller, timers, writeText, detach };
}

const names = (c: Controller) => shownEntries(c.state()).map((e) => e.name);
const calls = (s: ReturnType<typeof setup>, cmd: string) => s.fake.invokesOf(cmd).map((i) => i.args);

async function inFolder(build: (files: FakeFiles) => void, path = "/home/ana") {
  const s = setup(build);
  await flush();
  await s.controller.goTo(path);
  await flush();
  return s;
}

describe("navigation", () => {
  it("reads the home, lists a folder, watches it and moves back, forward and up", async () => {
    const s = setup((f) => f.file("/home/ana/Docs/a.txt").folder("/home/ana/Music"));
    await flush();
    expect(s.controller.state().home?.places[0]).toMatchObject({ label: "Home", path: "/home/ana" });
    await s.controller.goTo("/home/ana");
    await s.controller.goTo("/home/ana/Docs");
    await flush();
    expect(names(s.controller)).toEqual(["a.txt"]);
    expect(calls(s, "fs_watch").at(-1)).toEqual({ path: "/home/ana/Docs" });

    s.controller.up();
    await flush();
    expect(s.controller.state().location).toEqual({ kind: "folder", path: "/home/ana" });
    s.controller.back();
    await flush();
    expect(s.controller.state().location).toEqual({ kind: "folder", path: "/home/ana/Docs" });
    s.controller.forward();
    await flush();
    expect(s.controller.state().location).toEqual({ kind: "folder", path: "/home/ana" });
    s.controller.up();
    await flush();
    s.controller.up();
    await flush();
    expect(s.controller.state().location).toEqual({ kind: "folder", path: "/" });
    s.controller.up();
    await flush();
    expect(s.controller.state().location).toEqual({ kind: "home" });
    expect(calls(s, "fs_watch").at(-1)).toEqual({ path: null });
  });

  it("keeps the location and shows the error when a folder can't be listed", async () => {
    const s = await inFolder((f) => f.folder("/home/ana/Docs"));
    expect(await s.controller.goTo("/nowhere")).toBe(false);
    expect(s.controller.state().location).toEqual({ kind: "folder", path: "/home/ana" });
    expect(s.controller.state().error).toBe("Can't find '/nowhere': No such file or directory (os error 2)");
    expect(s.controller.state().history.back).toHaveLength(1);
    s.controller.dismissError();
    expect(s.controller.state().error).toBeNull();
  });

  it("shows the first 5,000 of 6,000 entries and says so", async () => {
    const s = await inFolder((f) => {
      for (let i = 0; i < 6000; i++) f.file(`/home/ana/big/f${i}.txt`);
    }, "/home/ana/big");
    const state = s.controller.state();
    expect(shownEntries(state)).toHaveLength(5000);
    expect(
      statusParts({
        loading: state.loading,
        entries: shownEntries(state),
        selected: [],
        listingTruncated: state.listing?.truncated ?? false,
      }),
    ).toEqual(["5,000 items", "Showing the first 5,000 items"]);
  });

  it("re-lists the open folder quietly when it changes, keeping the selection", async () => {
    const s = await inFolder((f) => f.file("/home/ana/a.txt").file("/home/ana/b.txt"));
    s.controller.click("/home/ana/a.txt", { toggle: false, range: false });
    s.files.file("/home/ana/c.txt");
    s.fake.sendEvent("lumivar:fs-changed", "/home/ana/other");
    await flush();
    expect(names(s.controller)).toEqual(["a.txt", "b.txt"]);
    s.fake.sendEvent("lumivar:fs-changed", "/home/ana/");
    await flush();
    expect(names(s.controller)).toEqual(["a.txt", "b.txt", "c.txt"]);
    expect(s.controller.state().selection.paths).toEqual(["/home/ana/a.txt"]);
  });

  it("stops watching and searching when the section goes away, and lists again on return", async () => {
    const s = await inFolder((f) => f.file("/home/ana/a.txt"));
    s.controller.setQuery("a");
    s.timers.advance(300);
    await flush();
    s.detach();
    await flush();
    expect(calls(s, "fs_watch").at(-1)).toEqual({ path: null });
    expect(s.fake.invokesOf("fs_search_cancel")).toHaveLength(1);
    const lists = s.fake.invokesOf("fs_list").length;
    s.controller.attach();
    await flush();
    expect(s.fake.invokesOf("fs_list")).toHaveLength(lists + 1);
    expect(s.controller.state().location).toEqual({ kind: "folder", path: "/home/ana" });
  });
});

describe("the address bar", () => {
  it.each([
    ["", { kind: "home" }, null],
    ["This PC", { kind: "home" }, null],
    ["zsh", { kind: "home" }, "Open a folder first, then type a terminal name here."],
    ["/home/ana", { kind: "folder", path: "/home/ana" }, null],
  ])("at home, %j", async (typed, location, error) => {
    const s = setup();
    await flush();
    s.controller.submitAddress(typed);
    await flush();
    expect(s.controller.state().location).toEqual(location);
    expect(s.controller.state().error).toBe(error);
  });

  it("goes home from a folder, and takes a terminal name there as a path while no agent tabs are hosted", async () => {
    const s = await inFolder(() => {});
    s.fake.handle("fs_list", (args) =>
      args.path === "zsh" ? Promise.reject("'zsh' is not a full path") : s.files.list(args.path as string),
    );
    s.controller.submitAddress("zsh");
    await flush();
    expect(s.controller.state().error).toBe("'zsh' is not a full path");
    expect(s.controller.submitAddress("this pc")).toBe(true);
    expect(s.controller.state().location).toEqual({ kind: "home" });
  });
});

describe("selection and the keyboard's type-ahead", () => {
  it('focuses "ab…" when typed quickly and "b…" after a second', async () => {
    const s = await inFolder((f) =>
      ["apple", "abc.txt", "abacus", "banana", "Bob"].forEach((n) => f.file(`/home/ana/${n}`)),
    );
    s.controller.typeAhead("a");
    s.timers.advance(200);
    s.controller.typeAhead("b");
    expect(s.controller.state().selection.paths).toEqual(["/home/ana/abacus"]);
    s.timers.advance(1000);
    s.controller.typeAhead("b");
    expect(s.controller.state().selection.paths).toEqual(["/home/ana/banana"]);
  });

  it("selects ranges, all and none", async () => {
    const s = await inFolder((f) => ["a", "b", "c", "d"].forEach((n) => f.file(`/home/ana/${n}`)));
    s.controller.click("/home/ana/b", { toggle: false, range: false });
    s.controller.click("/home/ana/d", { toggle: false, range: true });
    expect(s.controller.selectedEntries().map((e) => e.name)).toEqual(["b", "c", "d"]);
    s.controller.move("up", true);
    expect(s.controller.selectedEntries().map((e) => e.name)).toEqual(["b", "c"]);
    s.controller.selectAll();
    expect(s.controller.state().selection.paths).toHaveLength(4);
    s.controller.escape();
    expect(s.controller.state().selection.paths).toEqual([]);
  });
});

describe("opening", () => {
  it("enters folders, opens viewable files inside and offers the rest outside", async () => {
    const s = await inFolder((f) => f.folder("/home/ana/Docs").file("/home/ana/a.pdf").file("/home/ana/b.zip"));
    await s.controller.open("/home/ana/a.pdf");
    expect(s.controller.state().views).toEqual({ paths: ["/home/ana/a.pdf"], active: "/home/ana/a.pdf" });
    s.controller.activateView(null);
    await s.controller.open("/home/ana/b.zip");
    expect(s.controller.state().confirm).toEqual({
      kind: "outside",
      path: "/home/ana/b.zip",
      reason: "Brisvale can't show .zip files.",
    });
    await s.controller.acceptConfirm();
    await flush();
    expect(calls(s, "fs_open")).toEqual([{ path: "/home/ana/b.zip" }]);
    await s.controller.open("/home/ana/Docs");
    await flush();
    expect(s.controller.state().location).toEqual({ kind: "folder", path: "/home/ana/Docs" });
  });

  it("keeps the open views in order and closes them", async () => {
    const s = await inFolder(() => {});
    ["/a.txt", "/b.txt", "/c.txt"].forEach((p) => s.controller.openView(p));
    s.controller.moveView("/c.txt", "/a.txt");
    expect(s.controller.state().views.paths).toEqual(["/c.txt", "/a.txt", "/b.txt"]);
    s.controller.closeView("/b.txt");
    expect(s.controller.state().views).toEqual({ paths: ["/c.txt", "/a.txt"], active: "/c.txt" });
    s.controller.closeView("/c.txt");
    expect(s.controller.state().views.active).toBeNull();
  });
});

describe("file actions", () => {
  it("creates a folder, puts it into rename mode and renames it", async () => {
    const s = await inFolder(() => {});
    await s.controller.create(true);
    expect(calls(s, "fs_create")).toEqual([{ dir: "/home/ana", folder: true }]);
    expect(s.controller.state().rename).toEqual({ path: "/home/ana/New folder", text: "New folder" });
    s.controller.setRenameText("Plans");
    await s.controller.commitRename();
    await flush();
    expect(calls(s, "fs_rename")).toEqual([{ path: "/home/ana/New folder", name: "Plans" }]);
    expect(s.controller.state().selection.paths).toEqual(["/home/ana/Plans"]);
    expect(names(s.controller)).toEqual(["Plans"]);
  });

  it("does not rename to the unchanged name, cancels on Escape and shows a refusal", async () => {
    const s = await inFolder((f) => f.file("/home/ana/a.txt").file("/home/ana/b.txt"));
    s.controller.startRename("/home/ana/a.txt");
    await s.controller.commitRename();
    s.controller.startRename("/home/ana/a.txt");
    s.controller.setRenameText("x");
    s.controller.cancelRename();
    expect(s.fake.invokesOf("fs_rename")).toHaveLength(0);
    s.controller.startRename("/home/ana/a.txt");
    s.controller.setRenameText("b.txt");
    await s.controller.commitRename();
    expect(s.controller.state().error).toBe("There is already an item named 'b.txt' in this folder.");
  });

  it("asks before deleting for good and deletes to the trash without asking", async () => {
    const s = await inFolder((f) => f.file("/home/ana/notes.txt").file("/home/ana/b.txt").file("/home/ana/c.txt"));
    s.controller.click("/home/ana/notes.txt", { toggle: false, range: false });
    await s.controller.remove(true);
    expect(s.controller.state().confirm).toEqual({
      kind: "delete",
      paths: ["/home/ana/notes.txt"],
      question: 'Permanently delete "notes.txt"? This can\'t be undone.',
    });
    s.controller.cancelConfirm();
    expect(s.fake.invokesOf("fs_delete")).toHaveLength(0);
    s.controller.selectAll();
    await s.controller.remove(true);
    expect(s.controller.state().confirm).toMatchObject({
      question: "Permanently delete 3 items? This can't be undone.",
    });
    await s.controller.acceptConfirm();
    await flush();
    expect(calls(s, "fs_delete")).toEqual([
      { paths: ["/home/ana/b.txt", "/home/ana/c.txt", "/home/ana/notes.txt"], permanent: true },
    ]);
    expect(names(s.controller)).toEqual([]);
  });

  it("cuts, pastes and re-checks the clipboard, with notices that fade", async () => {
    const s = await inFolder((f) => f.file("/home/ana/a.txt").folder("/home/ana/Docs"));
    await s.controller.toClipboard(["/home/ana/a.txt"], true);
    expect(s.controller.state().notice).toBe("1 item cut");
    expect(s.controller.state().clipboardHasPaths).toBe(true);
    s.timers.advance(1800);
    expect(s.controller.state().notice).toBeNull();
    await s.controller.goTo("/home/ana/Docs");
    await s.controller.paste();
    await flush();
    expect(names(s.controller)).toEqual(["a.txt"]);
    expect(s.controller.state().clipboardHasPaths).toBe(false);
    await s.controller.paste();
    expect(s.controller.state().error).toBe("There is nothing to paste.");
  });

  it("copies paths to the system clipboard", async () => {
    const s = await inFolder(() => {});
    await s.controller.copyPaths(["/home/ana/a b"]);
    await s.controller.copyPaths(["/x", "/y"]);
    expect(s.writeText.mock.calls).toEqual([["/home/ana/a b"], ['"/x"\n"/y"']]);
    expect(s.controller.state().notice).toBe("Paths copied");
  });

  it("moves dropped entries into a folder, copies with Ctrl, and ignores a folder dropped on itself", async () => {
    const s = await inFolder((f) => f.folder("/home/ana/Docs").file("/home/ana/a.txt").file("/home/ana/b.txt"));
    await s.controller.drop(["/home/ana/Docs"], "/home/ana/Docs", { ctrl: false, alt: false });
    expect(s.fake.invokesOf("fs_transfer")).toHaveLength(0);
    await s.controller.drop(["/home/ana/a.txt"], "/home/ana/Docs", { ctrl: false, alt: false });
    await s.controller.drop(["/home/ana/b.txt"], "/home/ana/Docs", { ctrl: true, alt: false });
    await flush();
    expect(calls(s, "fs_transfer")).toEqual([
      { paths: ["/home/ana/a.txt"], dest: "/home/ana/Docs", copy: false },
      { paths: ["/home/ana/b.txt"], dest: "/home/ana/Docs", copy: true },
    ]);
    expect(names(s.controller)).toEqual(["Docs", "b.txt"]);
  });

  it("puts a failed action's text in the error line", async () => {
    const s = await inFolder(() => {});
    s.fake.handle("fs_create", () =>
      Promise.reject("Can't create '/home/ana/New folder': Permission denied (os error 13)"),
    );
    await s.controller.create(true);
    expect(s.controller.state().error).toBe("Can't create '/home/ana/New folder': Permission denied (os error 13)");
  });
});

describe("the context menu", () => {
  it("selects the entry under the pointer and acts on the selection", async () => {
    const s = await inFolder((f) => f.file("/home/ana/a.txt").file("/home/ana/b.txt"));
    s.controller.openMenu("/home/ana/b.txt", { x: 10, y: 20 });
    expect(s.controller.state().menu).toEqual({ x: 10, y: 20, targets: ["/home/ana/b.txt"], folderTarget: false });
    s.controller.runMenu("copy-path");
    await flush();
    expect(s.writeText).toHaveBeenCalledWith("/home/ana/b.txt");
    s.controller.openMenu(null, { x: 0, y: 0 });
    expect(s.controller.state().selection.paths).toEqual([]);
    s.controller.escape();
    expect(s.controller.state().menu).toBeNull();
  });
});

describe("search", () => {
  async function searching() {
    const s = await inFolder((f) => f.file("/home/ana/report.pdf"));
    s.controller.setQuery("rep");
    s.timers.advance(299);
    expect(s.fake.invokesOf("fs_search")).toHaveLength(0);
    s.timers.advance(1);
    await flush();
    const call = s.fake.invokesOf("fs_search")[0]!;
    const channel = (call.args.onResult as { __channel: number }).__channel;
    return { ...s, call, channel };
  }
  const entry = (name: string) => ({
    name,
    path: `/home/ana/sub/${name}`,
    isDir: false,
    hidden: false,
    sizeBytes: 1,
    modifiedMs: 1,
    typeName: "File",
    iconKey: "ext:",
  });

  it("starts 300 ms after typing, adds batches and ends with done", async () => {
    const s = await searching();
    expect(s.call.args).toMatchObject({ path: "/home/ana", query: "rep" });
    expect(searchShown(s.controller.state())).toBe(true);
    expect(s.controller.state().searching).toBe(true);
    s.fake.sendChannel(s.channel, 0, { type: "batch", entries: [entry("report.pdf")], icons: {} });
    s.fake.sendChannel(s.channel, 1, { type: "batch", entries: [entry("reply.txt")], icons: {} });
    s.fake.sendChannel(s.channel, 2, { type: "done", truncated: true });
    s.call.resolve(null);
    await flush();
    expect(names(s.controller)).toEqual(["reply.txt", "report.pdf"]);
    expect(s.controller.state().results).toMatchObject({ done: true, truncated: true });
    expect(s.controller.state().searching).toBe(false);
  });

  it("drops the messages of a search that a newer one replaced, and cancels on clearing", async () => {
    const s = await searching();
    s.controller.setQuery("repo");
    s.timers.advance(300);
    await flush();
    s.fake.sendChannel(s.channel, 0, { type: "batch", entries: [entry("old.pdf")], icons: {} });
    expect(names(s.controller)).toEqual([]);
    s.controller.setQuery("");
    expect(s.fake.invokesOf("fs_search_cancel")).toHaveLength(1);
    expect(searchShown(s.controller.state())).toBe(false);
    expect(names(s.controller)).toEqual(["report.pdf"]);
  });

  it("renames and deletes within the results in place", async () => {
    const s = await searching();
    s.files.file("/home/ana/sub/a.txt").file("/home/ana/sub/b.txt");
    s.fake.sendChannel(s.channel, 0, { type: "batch", entries: [entry("a.txt"), entry("b.txt")], icons: {} });
    s.fake.sendChannel(s.channel, 1, { type: "done", truncated: false });
    s.controller.startRename("/home/ana/sub/a.txt");
    s.controller.setRenameText("z.txt");
    await s.controller.commitRename();
    expect(names(s.controller)).toEqual(["b.txt", "z.txt"]);
    expect(s.controller.state().selection.paths).toEqual(["/home/ana/sub/z.txt"]);
    await s.controller.remove(false, ["/home/ana/sub/b.txt"]);
    expect(names(s.controller)).toEqual(["z.txt"]);
    await s.controller.paste();
    expect(s.fake.invokesOf("fs_paste")).toHaveLength(0);
  });

  it("shows a search that fails in the error line", async () => {
    const s = await searching();
    s.call.reject("'/home/ana' is not a folder");
    await flush();
    expect(s.controller.state().error).toBe("'/home/ana' is not a folder");
    expect(s.controller.state().searching).toBe(false);
  });

  it("cancels when leaving the folder", async () => {
    const s = await searching();
    s.controller.goHome();
    expect(s.fake.invokesOf("fs_search_cancel")).toHaveLength(1);
    expect(s.controller.state().query).toBe("");
  });
});

describe("the preview", () => {
  it("previews the one selected file and drops answers for an earlier selection", async () => {
    const s = await inFolder((f) =>
      f.file("/home/ana/a.txt", "alpha").file("/home/ana/b.txt", "beta").folder("/home/ana/D"),
    );
    let answerA: (value: unknown) => void = () => {};
    s.fake.handle("fs_preview", (args) =>
      args.path === "/home/ana/a.txt"
        ? new Promise((resolve) => (answerA = resolve))
        : { kind: "text", text: "beta", truncated: false },
    );
    s.controller.setShowPreview(true);
    expect(s.controller.state().preview).toEqual({ kind: "empty" });
    s.controller.click("/home/ana/a.txt", { toggle: false, range: false });
    s.controller.click("/home/ana/b.txt", { toggle: false, range: false });
    await flush();
    answerA({ kind: "text", text: "alpha", truncated: false });
    await flush();
    expect(s.controller.state().preview).toMatchObject({ kind: "ready", preview: { text: "beta" } });
    s.controller.click("/home/ana/a.txt", { toggle: true, range: false });
    expect(s.controller.state().preview).toEqual({ kind: "several", count: 2 });
    s.controller.click("/home/ana/D", { toggle: false, range: false });
    expect(s.controller.state().preview.kind).toBe("folder");
  });
});
