import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { testShell } from "../test-shell";
import { folderRow } from "../testing/mode-source-rows";
import { KnowledgeSources, useModeSources } from "./index";

const attachedRow = (directoryId: string, sessionId: string, o: Record<string, unknown> = {}) => ({
  directoryId,
  connector: { kind: "claude" },
  sessionId,
  title: `Chat ${sessionId}`,
  fork: true,
  ...o,
});
const minute = 60_000;
const chatRow = (id: string, folder: string, o: Record<string, unknown> = {}) => ({
  connector: { kind: "claude" },
  id,
  title: `Chat ${id}`,
  folder,
  updatedMs: Date.now() - 5 * minute,
  ...o,
});

const app = "/home/ann/app";
const docs = "/srv/docs";

function Editor({ modeId }: { modeId: string | undefined }) {
  return <KnowledgeSources sources={useModeSources(modeId)} />;
}

// The section of mode m1 (null: a new mode) over these answers.
function open(
  folders: unknown[],
  answers: Record<string, unknown> = {},
  mode: string | null = "m1",
  platform?: string,
) {
  const t = testShell("summary", { list_mode_files: [], list_mode_directories: folders, ...answers }, platform);
  render(
    <ShellContext.Provider value={t.shell}>
      <Editor modeId={mode ?? undefined} />
    </ShellContext.Provider>,
  );
  return t;
}

// Found while a dialog hides the rest of the page too.
const section = () => screen.getByRole("region", { name: "Knowledge Sources", hidden: true });
const dialog = () => screen.getByRole("dialog", { name: "Attach agent session" });
const inDialog = () => within(dialog());
const rowTitles = () =>
  inDialog()
    .queryAllByRole("radio")
    .map((r) => r.querySelector(".bv-ks-chat__title")?.textContent);
const mainButton = () => inDialog().getByRole("button", { name: /^(Attach|Switch)$/ });
const isDisabled = (element: HTMLElement) => element.hasAttribute("disabled");

// The card that follows the folder chip named `name`.
async function cardOf(name: string) {
  const chip = (await within(section()).findByText(name)).closest("li")!;
  const card = chip.nextElementSibling as HTMLElement;
  expect(card.classList.contains("bv-ks-session")).toBe(true);
  return card;
}

// Opens the card's dialog and waits for its chats.
async function openDialog(card: HTMLElement, button = "Attach session") {
  await waitFor(() => expect(isDisabled(within(card).getByRole("button", { name: button }))).toBe(false));
  act(() => within(card).getByRole("button", { name: button }).click());
  await waitFor(() => expect(inDialog().queryByLabelText("Loading")).toBeNull());
}

afterEach(() => localStorage.clear());

describe("the session cards", () => {
  it("follow each folder, with the heading, once the folders' chats are known", async () => {
    const t = open([folderRow("d1", app), folderRow("d2", docs)], {
      lumivar_attached_sessions: [attachedRow("d2", "c7", { connector: { kind: "codex" }, fork: false })],
    });
    const empty = await cardOf("app");
    expect(within(section()).getByRole("heading", { name: "Agent sessions" })).toBeTruthy();
    expect(t.fake.invokesOf("lumivar_attached_sessions")[0]?.args).toEqual({ directoryIds: ["d1", "d2"] });
    await waitFor(() => expect(empty.getAttribute("aria-busy")).toBe("false"));
    expect(empty.getAttribute("title")).toBe(
      "The meeting transcript is saved in this chat on your computer, by the agent.",
    );
    expect(within(empty).getByText("Agent session")).toBeTruthy();
    expect(within(empty).getByText("Continue a Claude Code, Codex or Pi chat in meetings")).toBeTruthy();

    const attached = await cardOf("docs");
    expect(attached.getAttribute("title")).toBe(
      "The meeting transcript is saved in this chat on your computer, by the agent.",
    );
    expect(within(attached).getByText("Chat c7")).toBeTruthy();
    expect(within(attached).getByText("Codex · continues in meetings")).toBeTruthy();
    const keep = within(attached).getByRole<HTMLInputElement>("checkbox", {
      name: "Keep my original chat untouched (uses a Brisvale copy)",
    });
    expect(keep.checked).toBe(false);
    expect(within(attached).getByRole("button", { name: "Change chat" })).toBeTruthy();
    expect(within(attached).getByRole("button", { name: "Remove chat from this mode" }).getAttribute("title")).toBe(
      "Remove chat from this mode (the chat itself is kept)",
    );
  });

  it("are busy until the folders' chats are known", async () => {
    let answer: (value: unknown) => void = () => {};
    const t = open([folderRow("d1", app)]);
    t.fake.handle("lumivar_attached_sessions", () => new Promise((resolve) => (answer = resolve)));
    const card = await cardOf("app");
    expect(card.getAttribute("aria-busy")).toBe("true");
    expect(isDisabled(within(card).getByRole("button", { name: "Attach session" }))).toBe(true);
    act(() => answer([]));
    await waitFor(() => expect(isDisabled(within(card).getByRole("button", { name: "Attach session" }))).toBe(false));
  });

  it.each([
    ["Lumivar is off", [folderRow("d1", app)], "m1", true],
    ["the mode has no folder", [], "m1", false],
    ["the mode is new", [folderRow("d1", app)], null, false],
  ])("are not shown when %s", async (_case, folders, mode, off) => {
    if (off) localStorage.setItem("lumivar_enabled", "false");
    const t = open(folders, { lumivar_attached_sessions: [] }, mode);
    if (folders.length > 0 && mode !== null) await within(section()).findByText("app");
    else await waitFor(() => expect(t.fake.invokes.length).toBeGreaterThan(0));
    expect(within(section()).queryByRole("heading", { name: "Agent sessions" })).toBeNull();
    expect(section().querySelector(".bv-ks-session")).toBeNull();
    expect(t.fake.invokesOf("lumivar_attached_sessions")).toEqual([]);
  });

  it("show a failed load under the section", async () => {
    const t = open([folderRow("d1", app)]);
    t.fake.handle("lumivar_attached_sessions", () => Promise.reject("Agent sessions store is not open."));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await within(section()).findByRole("alert")).toHaveProperty(
      "textContent",
      "Agent sessions store is not open.",
    );
    expect(warn).toHaveBeenCalled();
    expect(t.fake.invokesOf("lumivar_attached_sessions")).toHaveLength(1);
  });

  it("are loaded again when a folder is connected or disconnected", async () => {
    const t = open([folderRow("d1", app)], {
      lumivar_attached_sessions: [],
      "plugin:dialog|open": docs,
      connect_directory: folderRow("d2", docs),
      disconnect_mode_directory: null,
    });
    await cardOf("app");
    act(() => screen.getByRole("button", { name: "Connect directory" }).click());
    await cardOf("docs");
    act(() => screen.getByRole("button", { name: "Disconnect app" }).click());
    await waitFor(() => expect(within(section()).queryByText("app")).toBeNull());
    expect(t.fake.invokesOf("lumivar_attached_sessions").map((i) => i.args)).toEqual([
      { directoryIds: ["d1"] },
      { directoryIds: ["d2", "d1"] },
      { directoryIds: ["d2"] },
    ]);
  });

  it("attach the same chat again when the copy switch changes", async () => {
    const t = open([folderRow("d1", app)], { lumivar_attached_sessions: [attachedRow("d1", "c1")] });
    t.fake.handle("lumivar_attach_session", (args) => attachedRow("d1", "c1", { fork: args.fork }));
    const card = await cardOf("app");
    const keep = await within(card).findByRole("checkbox");
    expect(within(card).getByText("Claude Code · uses a Brisvale copy")).toBeTruthy();
    act(() => keep.click());
    await within(card).findByText("Claude Code · continues in meetings");
    expect(t.fake.invokesOf("lumivar_attach_session").map((i) => i.args)).toEqual([
      { directoryId: "d1", connector: { kind: "claude" }, sessionId: "c1", fork: false },
    ]);
    expect(within(card).getByRole<HTMLInputElement>("checkbox").checked).toBe(false);
  });

  it("remove the chat from the folder, busy while that runs", async () => {
    let done: () => void = () => {};
    const t = open([folderRow("d1", app)], { lumivar_attached_sessions: [attachedRow("d1", "c1")] });
    t.fake.handle("lumivar_detach_session", () => new Promise<null>((resolve) => (done = () => resolve(null))));
    const card = await cardOf("app");
    act(() => within(card).getByRole("button", { name: "Remove chat from this mode" }).click());
    await waitFor(() => expect(card.getAttribute("aria-busy")).toBe("true"));
    expect(within(card).getByLabelText("Working")).toBeTruthy();
    for (const control of [
      within(card).getByRole("button", { name: "Change chat" }),
      within(card).getByRole("button", { name: "Remove chat from this mode" }),
      within(card).getByRole("checkbox"),
    ])
      expect(isDisabled(control)).toBe(true);
    expect(t.fake.invokesOf("lumivar_detach_session").map((i) => i.args)).toEqual([{ directoryId: "d1" }]);
    act(() => done());
    expect(await within(card).findByText("Agent session")).toBeTruthy();
    expect(card.getAttribute("aria-busy")).toBe("false");
  });

  it("show a failed removal under the section and keep the chat", async () => {
    const t = open([folderRow("d1", app)], { lumivar_attached_sessions: [attachedRow("d1", "c1")] });
    t.fake.handle("lumivar_detach_session", () => Promise.reject("database is locked"));
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const card = await cardOf("app");
    act(() => within(card).getByRole("button", { name: "Remove chat from this mode" }).click());
    expect(await within(section()).findByRole("alert")).toHaveProperty("textContent", "database is locked");
    expect(within(card).getByText("Chat c1")).toBeTruthy();
  });
});

describe("the attach dialog", () => {
  const fiveChats = ["a", "b", "c", "d", "e"].map((id) => chatRow(`chat-${id}`, app));
  const others = [chatRow("other-1", docs, { connector: { kind: "pi" } })];

  it("lists the folder's newest three chats and attaches the picked one", async () => {
    const t = open([folderRow("d1", app)], {
      lumivar_attached_sessions: [],
      lumivar_agent_sessions: fiveChats,
      lumivar_attach_session: attachedRow("d1", "chat-b", { fork: true }),
    });
    await openDialog(await cardOf("app"));
    expect(inDialog().getByText("Pick a chat from app for Lumivar to continue.")).toBeTruthy();
    expect(t.fake.invokesOf("lumivar_agent_sessions").map((i) => i.args)).toEqual([{ folder: app }]);
    expect(rowTitles()).toEqual(["Chat chat-a", "Chat chat-b", "Chat chat-c"]);
    const first = inDialog().getAllByRole("radio")[0]!;
    expect(within(first).getByText("Claude Code")).toBeTruthy();
    expect(within(first).getByText("5 min ago")).toBeTruthy();
    expect(inDialog().getByRole("button", { name: "Show all (2 more)" })).toBeTruthy();
    expect(inDialog().getByText("Ctrl+A")).toBeTruthy();
    const copy = inDialog().getByRole<HTMLInputElement>("checkbox", {
      name: "Use a Brisvale copy (keeps your original chat unchanged)",
    });
    expect(copy.checked).toBe(true);
    expect(mainButton().textContent).toBe("Attach");
    expect(isDisabled(mainButton())).toBe(true);

    act(() => inDialog().getAllByRole("radio")[1]!.click());
    expect(inDialog().getAllByRole("radio")[1]!.getAttribute("aria-checked")).toBe("true");
    expect(isDisabled(mainButton())).toBe(false);
    act(() => mainButton().click());
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(t.fake.invokesOf("lumivar_attach_session").map((i) => i.args)).toEqual([
      { directoryId: "d1", connector: { kind: "claude" }, sessionId: "chat-b", fork: true },
    ]);
    expect(within(await cardOf("app")).getByText("Chat chat-b")).toBeTruthy();
  });

  it("starts from the current chat and its copy setting, and switches to another", async () => {
    const t = open([folderRow("d1", app)], {
      lumivar_attached_sessions: [attachedRow("d1", "chat-a", { fork: false })],
      lumivar_agent_sessions: fiveChats,
      lumivar_attach_session: attachedRow("d1", "chat-c", { fork: false }),
    });
    const card = await cardOf("app");
    await openDialog(card, "Change chat");
    const [current, , third] = inDialog().getAllByRole("radio");
    expect(current!.getAttribute("aria-checked")).toBe("true");
    expect(within(current!).getByText("Attached")).toBeTruthy();
    expect(within(third!).queryByText("Attached")).toBeNull();
    expect(inDialog().getByRole<HTMLInputElement>("checkbox").checked).toBe(false);
    expect(mainButton().textContent).toBe("Attach");
    expect(isDisabled(mainButton())).toBe(true);
    // Changing only the copy setting is a change too.
    act(() => inDialog().getByRole("checkbox").click());
    expect(isDisabled(mainButton())).toBe(false);
    act(() => inDialog().getByRole("checkbox").click());
    act(() => third!.click());
    expect(mainButton().textContent).toBe("Switch");
    act(() => mainButton().click());
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(t.fake.invokesOf("lumivar_attach_session")[0]?.args).toEqual({
      directoryId: "d1",
      connector: { kind: "claude" },
      sessionId: "chat-c",
      fork: false,
    });
    expect(within(card).getByText("Chat chat-c")).toBeTruthy();
  });

  it("attaches a chat on a double click", async () => {
    const t = open([folderRow("d1", app)], {
      lumivar_attached_sessions: [],
      lumivar_agent_sessions: fiveChats,
      lumivar_attach_session: attachedRow("d1", "chat-c"),
    });
    await openDialog(await cardOf("app"));
    act(() => inDialog().getByRole("checkbox").click());
    fireEvent.doubleClick(inDialog().getAllByRole("radio")[2]!);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(t.fake.invokesOf("lumivar_attach_session").map((i) => i.args)).toEqual([
      { directoryId: "d1", connector: { kind: "claude" }, sessionId: "chat-c", fork: false },
    ]);
  });

  it("does not attach the current chat again on a double click", async () => {
    const t = open([folderRow("d1", app)], {
      lumivar_attached_sessions: [attachedRow("d1", "chat-a")],
      lumivar_agent_sessions: fiveChats,
    });
    await openDialog(await cardOf("app"), "Change chat");
    fireEvent.doubleClick(inDialog().getAllByRole("radio")[0]!);
    expect(dialog()).toBeTruthy();
    expect(t.fake.invokesOf("lumivar_attach_session")).toEqual([]);
  });

  it("shows every folder's chats with Show all, the others not pickable, and toggles with Ctrl+A", async () => {
    const t = open([folderRow("d1", app)], { lumivar_attached_sessions: [] });
    t.fake.handle("lumivar_agent_sessions", (args) => (args.folder === null ? [...others, ...fiveChats] : fiveChats));
    await openDialog(await cardOf("app"));
    act(() => inDialog().getByRole("button", { name: "Show all (2 more)" }).click());
    await waitFor(() => expect(rowTitles()).toHaveLength(6));
    expect(rowTitles()).toEqual([...fiveChats.map((c) => c.title), "Chat other-1"]);
    const other = inDialog().getAllByRole("radio")[5]!;
    expect(isDisabled(other)).toBe(true);
    expect(other.closest("li")!.getAttribute("title")).toBe(
      "From /srv/docs. Connect that folder to this mode to use it.",
    );
    expect(within(other).getByText("Pi · /srv/docs")).toBeTruthy();
    fireEvent.doubleClick(other);
    expect(t.fake.invokesOf("lumivar_attach_session")).toEqual([]);
    expect(inDialog().getByRole("button", { name: "Show fewer" })).toBeTruthy();

    fireEvent.keyDown(dialog(), { key: "a", ctrlKey: true, altKey: true });
    expect(inDialog().getByRole("button", { name: "Show fewer" })).toBeTruthy();
    fireEvent.keyDown(dialog(), { key: "a", ctrlKey: true });
    await waitFor(() => expect(rowTitles()).toHaveLength(3));
    expect(inDialog().getByRole("button", { name: "Show all (2 more)" })).toBeTruthy();
    fireEvent.keyDown(dialog(), { key: "a", metaKey: true });
    await waitFor(() => expect(rowTitles()).toHaveLength(6));
    act(() => inDialog().getByRole("button", { name: "Show fewer" }).click());
    await waitFor(() => expect(rowTitles()).toHaveLength(3));
    expect(t.fake.invokesOf("lumivar_agent_sessions").map((i) => i.args)).toEqual([
      { folder: app },
      { folder: null },
      { folder: app },
      { folder: null },
      { folder: app },
    ]);
  });

  it("keeps the folder's chats with Show all when the every-folder list has only newer ones", async () => {
    const t = open([folderRow("d1", app)], { lumivar_attached_sessions: [] });
    t.fake.handle("lumivar_agent_sessions", (args) => (args.folder === null ? others : fiveChats));
    await openDialog(await cardOf("app"));
    act(() => inDialog().getByRole("button", { name: "Show all (2 more)" }).click());
    await waitFor(() => expect(rowTitles()).toHaveLength(6));
    expect(rowTitles()).toEqual([...fiveChats.map((c) => c.title), "Chat other-1"]);
    expect(isDisabled(inDialog().getAllByRole("radio")[4]!)).toBe(false);
  });

  it("offers Ctrl+A when nothing is hidden", async () => {
    open([folderRow("d1", app)], { lumivar_attached_sessions: [], lumivar_agent_sessions: fiveChats.slice(0, 3) });
    await openDialog(await cardOf("app"));
    expect(inDialog().getByText("Ctrl+A shows chats from every folder.")).toBeTruthy();
    expect(inDialog().queryByRole("button", { name: /^Show/ })).toBeNull();
    fireEvent.keyDown(dialog(), { key: "A", ctrlKey: true });
    await waitFor(() => expect(inDialog().getByRole("button", { name: "Show fewer" })).toBeTruthy());
  });

  it.each([
    ["linux", true],
    ["macos", false],
  ])("on %s a chat whose folder differs in letter case is attachable: %s", async (platform, attachable) => {
    open(
      [folderRow("d1", app)],
      { lumivar_attached_sessions: [], lumivar_agent_sessions: [chatRow("chat-x", "/home/Ann/app/")] },
      "m1",
      platform,
    );
    await openDialog(await cardOf("app"));
    if (attachable) expect(rowTitles()).toEqual(["Chat chat-x"]);
    else {
      expect(rowTitles()).toEqual([]);
      fireEvent.keyDown(dialog(), { key: "a", metaKey: true });
      await waitFor(() => expect(rowTitles()).toEqual(["Chat chat-x"]));
      expect(isDisabled(inDialog().getByRole("radio"))).toBe(true);
    }
  });

  it("keeps a failed attach in the dialog", async () => {
    const t = open([folderRow("d1", app)], { lumivar_attached_sessions: [], lumivar_agent_sessions: fiveChats });
    t.fake.handle("lumivar_attach_session", () =>
      Promise.reject("That chat is not in this folder any more. Pick another one."),
    );
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const card = await cardOf("app");
    await openDialog(card);
    act(() => inDialog().getAllByRole("radio")[0]!.click());
    act(() => mainButton().click());
    expect(await inDialog().findByRole("alert")).toHaveProperty(
      "textContent",
      "That chat is not in this folder any more. Pick another one.",
    );
    expect(isDisabled(mainButton())).toBe(false);
    expect(within(section()).queryByRole("alert", { hidden: true })).toBeNull();
    expect(within(card).getByText("Agent session")).toBeTruthy();
  });

  it("shows an empty list and the error when the chats cannot be listed", async () => {
    const t = open([folderRow("d1", app)], { lumivar_attached_sessions: [] });
    t.fake.handle("lumivar_agent_sessions", () => Promise.reject("session task failed: worker stopped"));
    await openDialog(await cardOf("app"));
    expect(inDialog().queryAllByRole("radio")).toEqual([]);
    expect(inDialog().getByRole("alert").textContent).toBe("session task failed: worker stopped");
  });

  it("closes on Cancel without attaching", async () => {
    const t = open([folderRow("d1", app)], { lumivar_attached_sessions: [], lumivar_agent_sessions: fiveChats });
    await openDialog(await cardOf("app"));
    act(() => inDialog().getAllByRole("radio")[0]!.click());
    act(() => inDialog().getByRole("button", { name: "Cancel" }).click());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(t.fake.invokesOf("lumivar_attach_session")).toEqual([]);
  });
});
