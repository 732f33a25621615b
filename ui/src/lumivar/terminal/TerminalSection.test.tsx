import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ShellContext } from "../../shell/ShellContext";
import { testShell } from "../../test-shell";
import { FakeAgents } from "../agents/fake-agents";
import { FakeFiles } from "../files/fake-files";
import { LumivarPanel } from "../LumivarPanel";
import { endedNotice } from "./attachment";
import { FakeTerms, FakeWidget } from "./fake-terminal";
import { windowTerminal } from "./window-terminal";

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

async function renderPanel(build: (terms: FakeTerms, files: FakeFiles) => void = () => {}, section = "Terminal") {
  const t = testShell("main");
  // Toasts show in this window at once: there is no summary window to forward them to.
  t.fake.handle("plugin:window|get_all_windows", () => Promise.reject("no windows"));
  const terms = new FakeTerms(t.fake);
  const agents = new FakeAgents(terms);
  const files = new FakeFiles(t.fake);
  build(terms, files);
  const widgets: FakeWidget[] = [];
  windowTerminal(t.shell, {
    origin: () => "general\n",
    createWidget: () => {
      const widget = new FakeWidget();
      widgets.push(widget);
      return Promise.resolve(widget);
    },
  });
  render(
    <ShellContext.Provider value={t.shell}>
      <LumivarPanel />
    </ShellContext.Provider>,
  );
  fireEvent.click(screen.getByRole("tab", { name: section }));
  await settle();
  await settle();
  return { t, terms, agents, files, widgets, fake: t.fake };
}

const strip = () => screen.getByRole("tablist", { name: "Terminal tabs" });
const tabNames = () =>
  within(strip())
    .queryAllByRole("tab")
    .map((tab) => tab.textContent);
const view = (id: string) => document.querySelector<HTMLElement>(`.bv-term__view[data-tab="${id}"]`)!;
const tabBox = (name: string) => within(strip()).getByRole("tab", { name }).parentElement!;
const creates = (s: { fake: { invokesOf(cmd: string): { args: Record<string, unknown> }[] } }) =>
  s.fake.invokesOf("lumivar_term_create").map((i) => i.args);

describe("the terminal section", () => {
  it("offers to open a terminal when there is none, and attaches the new tab's view", async () => {
    const s = await renderPanel();
    expect(screen.getByRole("tab", { name: "Terminal" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Open a terminal" }));
    await settle();
    await settle();
    expect(creates(s)).toEqual([
      { shell: null, connector: null, cwd: null, launch: null, origin: "general\n", rows: 24, cols: 80 },
    ]);
    expect(tabNames()).toEqual(["bash · ana"]);
    expect(screen.queryByRole("button", { name: "Open a terminal" })).toBeNull();
    expect(s.widgets).toHaveLength(1);
    expect(s.widgets[0]?.host).toBe(screen.getByRole("group", { name: "bash · ana" }));
    expect(s.fake.invokesOf("lumivar_term_attach").map((i) => i.args.id)).toEqual(["lumivar-1"]);
  });

  it("lists the open tabs, shows the chosen agent's tab first and switches with a click", async () => {
    await renderPanel((t) =>
      t
        .add({ id: "a", shell: "zsh", cwd: "/srv/api" })
        .add({ id: "b", agent: { kind: "claude" }, cwd: "/home/ana/.brisvale/lumivar" }),
    );
    expect(tabNames()).toEqual(["zsh · api", "Claude Code"]);
    expect(view("a").hidden).toBe(true);
    expect(view("b").hidden).toBe(false);
    fireEvent.click(within(strip()).getByRole("tab", { name: "zsh · api" }));
    expect(within(strip()).getByRole("tab", { name: "zsh · api" }).getAttribute("aria-selected")).toBe("true");
    expect(view("a").hidden).toBe(false);
    expect(view("b").hidden).toBe(true);
  });

  it("closes a tab with its cross and detaches its view", async () => {
    const s = await renderPanel((t) => t.add({ id: "a", cwd: "/x" }).add({ id: "b", cwd: "/y" }));
    fireEvent.click(within(tabBox("bash · x")).getByRole("button", { name: "Close tab" }));
    await settle();
    await settle();
    expect(tabNames()).toEqual(["bash · y"]);
    expect(s.fake.invokesOf("lumivar_term_close").map((i) => i.args)).toEqual([{ id: "a" }]);
    expect(s.fake.invokesOf("lumivar_term_detach").map((i) => i.args)).toEqual([{ id: "a", view: 1 }]);
  });

  it("fades a tab whose program ended and says so in its terminal", async () => {
    const s = await renderPanel((t) => t.add({ id: "a", cwd: "/x" }));
    expect(tabBox("bash · x").className).not.toContain("bv-term__tab--ended");
    act(() => void s.terms.send("a", { type: "exit" }));
    expect(tabBox("bash · x").className).toContain("bv-term__tab--ended");
    expect(s.widgets[0]?.text()).toContain(endedNotice);
  });

  it("opens a tab with a chosen shell from the shell menu", async () => {
    const s = await renderPanel();
    fireEvent.click(screen.getByRole("button", { name: "Choose a shell" }));
    await settle();
    const menu = screen.getByRole("menu", { name: "New shell" });
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((item) => item.textContent),
    ).toEqual(["zsh", "bash", "fish"]);
    fireEvent.click(within(menu).getByRole("menuitem", { name: "fish" }));
    await settle();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(creates(s)[0]).toMatchObject({ shell: "fish" });
    fireEvent.click(screen.getByRole("button", { name: "New terminal tab" }));
    await settle();
    expect(creates(s)[1]).toMatchObject({ shell: null });
    expect(tabNames()).toEqual(["fish · ana", "bash · ana"]);
  });

  it("marks the tabs that run an agent program", async () => {
    await renderPanel((t) => {
      t.add({ id: "a", cwd: "/x" }).add({ id: "b", cwd: "/y" });
      t.running = { a: { kind: "codex" }, b: null };
    });
    expect(within(tabBox("bash · x")).getByTitle("Codex")).toBeTruthy();
    expect(within(tabBox("bash · y")).queryByTitle(/Codex|Claude Code|Pi/)).toBeNull();
  });

  it("moves a tab dragged along the strip, and keeps a shaky click a click", async () => {
    await renderPanel((t) => t.add({ id: "a", cwd: "/x" }).add({ id: "b", cwd: "/y" }));
    const drag = (name: string, to: number) => {
      const box = tabBox(name);
      fireEvent.pointerDown(box, { button: 0, clientX: 0, pointerId: 1 });
      fireEvent.pointerMove(box, { clientX: to, pointerId: 1 });
      fireEvent.pointerUp(box, { clientX: to, pointerId: 1 });
      fireEvent.click(within(box).getByRole("tab"));
    };
    drag("bash · y", 4);
    expect(tabNames()).toEqual(["bash · x", "bash · y"]);
    expect(within(strip()).getByRole("tab", { name: "bash · y" }).getAttribute("aria-selected")).toBe("true");
    drag("bash · x", 40);
    expect(tabNames()).toEqual(["bash · y", "bash · x"]);
    expect(within(strip()).getByRole("tab", { name: "bash · y" }).getAttribute("aria-selected")).toBe("true");
  });
});

describe("terminals from the file browser", () => {
  const openFolder = async (s: Awaited<ReturnType<typeof renderPanel>>) => {
    fireEvent.click(within(screen.getByRole("region", { name: "Folders" })).getByRole("button", { name: "Home" }));
    await settle();
    void s;
  };

  it("opens one in the open folder from the toolbar and shows it", async () => {
    const s = await renderPanel((_, f) => f.folder("/home/ana/Docs"), "Files");
    const tool = () =>
      screen.getByRole("button", { name: "Open in terminal (or type cmd / powershell in the address bar)" });
    expect(tool()).toHaveProperty("disabled", true);
    await openFolder(s);
    fireEvent.click(tool());
    await settle();
    await settle();
    expect(creates(s)).toEqual([
      { shell: null, connector: null, cwd: "/home/ana", launch: null, origin: "general\n", rows: 24, cols: 80 },
    ]);
    expect(screen.getByRole("tab", { name: "Terminal" }).getAttribute("aria-selected")).toBe("true");
    expect(tabNames()).toEqual(["bash · ana"]);
  });

  it.each([
    ["zsh", "zsh"],
    ["Fish", "fish"],
    ["wt", null],
    ["terminal", null],
  ])("takes %s typed in the address bar as a tab with the shell %s", async (typed, shell) => {
    const s = await renderPanel(() => {}, "Files");
    await openFolder(s);
    fireEvent.click(screen.getByRole("button", { name: "Edit address" }));
    const field = screen.getByRole("textbox", { name: "Address" });
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    await settle();
    expect(creates(s)).toEqual([expect.objectContaining({ shell, cwd: "/home/ana" })]);
    expect(s.fake.invokesOf("fs_list").map((i) => i.args.path)).toEqual(["/home/ana"]);
  });

  it("shows a shell that cannot start as an error toast", async () => {
    const s = await renderPanel(() => {}, "Files");
    await openFolder(s);
    fireEvent.click(screen.getByRole("button", { name: "Edit address" }));
    const field = screen.getByRole("textbox", { name: "Address" });
    fireEvent.change(field, { target: { value: "powershell" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    await settle();
    await settle();
    expect(s.t.toasts).toEqual([
      expect.objectContaining({ title: "PowerShell is not installed", variant: "error", duration: 6000 }),
    ]);
    expect(screen.getByRole("button", { name: "Open a terminal" })).toBeTruthy();
  });

  it("opens one in a folder from its context menu and in the open folder from empty space", async () => {
    const s = await renderPanel((_, f) => f.folder("/home/ana/Docs"), "Files");
    await openFolder(s);
    const row = within(screen.getByRole("table")).getByText("Docs").closest("tr")!;
    fireEvent.contextMenu(row, { clientX: 10, clientY: 10 });
    await settle();
    fireEvent.click(screen.getByRole("menuitem", { name: "Open in terminal" }));
    await settle();
    await settle();
    expect(creates(s).map((a) => a.cwd)).toEqual(["/home/ana/Docs"]);
    fireEvent.click(screen.getByRole("tab", { name: "Files" }));
    await settle();
    fireEvent.contextMenu(screen.getByRole("table").parentElement!, { clientX: 10, clientY: 10 });
    await settle();
    fireEvent.click(screen.getByRole("menuitem", { name: "Open in terminal" }));
    await settle();
    await settle();
    expect(creates(s).map((a) => a.cwd)).toEqual(["/home/ana/Docs", "/home/ana"]);
  });
});
