import { describe, expect, it, vi } from "vitest";
import { createBridge } from "../../bridge";
import { FakeTransport } from "../../bridge/fake-transport";
import type { TerminalDeps } from "./controller";
import { mergeTabs, neighbourOf, TerminalController } from "./controller";
import { FakeTerms, FakeWidget, makeTab } from "./fake-terminal";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function setup(build: (terms: FakeTerms) => void = () => {}) {
  const fake = new FakeTransport({ label: "main" });
  const terms = new FakeTerms(fake);
  build(terms);
  const bridge = createBridge(fake);
  const errors: string[] = [];
  const infos: string[] = [];
  const deps: TerminalDeps = {
    invoke: (cmd, args) => bridge.invoke(cmd, args),
    subscribe: (event, handler) => bridge.subscribe(event, (received) => handler(received.payload)),
    origin: () => "sales\nmeeting-7",
    showError: (text) => errors.push(text),
    showInfo: (text) => infos.push(text),
    setTimer: () => undefined,
    clearTimer: () => {},
    log: () => {},
    createWidget: () => Promise.resolve(new FakeWidget()),
    platform: "linux",
    writeText: () => Promise.resolve(),
  };
  const terminal = new TerminalController(deps);
  return { fake, terms, terminal, errors, infos };
}

const ids = (s: ReturnType<typeof setup>) => s.terminal.state().tabs.map((tab) => tab.id);
const commands = (fake: FakeTransport) => fake.invokes.map((i) => i.cmd).filter((c) => c !== "lumivar_term_running");

describe("mergeTabs and neighbourOf", () => {
  it("keeps the order shown, drops closed tabs, appends new ones and keeps ends seen here", () => {
    const shown = [makeTab({ id: "c" }), makeTab({ id: "a", exited: true }), makeTab({ id: "gone" })];
    const listed = [makeTab({ id: "a", cwd: "/new" }), makeTab({ id: "b" }), makeTab({ id: "c" })];
    const merged = mergeTabs(shown, listed);
    expect(merged.map((t) => t.id)).toEqual(["c", "a", "b"]);
    expect(merged[1]).toMatchObject({ cwd: "/new", exited: true });
  });

  it.each([
    ["b", "c"],
    ["c", "b"],
    ["x", null],
  ])("after %s leaves, %s is selected", (id, next) => {
    expect(neighbourOf([makeTab({ id: "a" }), makeTab({ id: "b" }), makeTab({ id: "c" })], id)).toBe(next);
  });

  it("selects nothing when the last tab leaves", () => {
    expect(neighbourOf([makeTab({ id: "a" })], "a")).toBeNull();
  });
});

describe("starting", () => {
  it("detaches every earlier view before listing the tabs, once, and selects the first", async () => {
    const s = setup((t) => t.add({ id: "t1" }).add({ id: "t2" }));
    await Promise.all([s.terminal.start(), s.terminal.start()]);
    expect(commands(s.fake)).toEqual(["lumivar_term_detach_all", "lumivar_term_list"]);
    expect(s.terminal.state()).toMatchObject({ loaded: true, selected: "t1" });
    expect(ids(s)).toEqual(["t1", "t2"]);
  });

  it("lists the tabs even when the detach fails, and shows a failed listing", async () => {
    const s = setup();
    s.fake.handle("lumivar_term_detach_all", () => Promise.reject("nope"));
    s.fake.handle("lumivar_term_list", () => Promise.reject("list failed"));
    await s.terminal.start();
    expect(s.errors).toEqual(["list failed"]);
    expect(s.terminal.state().loaded).toBe(true);
  });
});

describe("new tabs", () => {
  it("creates a plain shell tab with the origin at 24 by 80, and selects it", async () => {
    const s = setup((t) => t.add({ id: "t0" }));
    await s.terminal.start();
    const id = await s.terminal.create({ shell: "zsh", cwd: "/srv/app" });
    expect(s.fake.invokesOf("lumivar_term_create").map((i) => i.args)).toEqual([
      { shell: "zsh", connector: null, cwd: "/srv/app", launch: null, origin: "sales\nmeeting-7", rows: 24, cols: 80 },
    ]);
    expect(ids(s)).toEqual(["t0", id]);
    expect(s.terminal.state()).toMatchObject({ selected: id, creating: 0 });
    await s.terminal.create();
    expect(s.fake.invokesOf("lumivar_term_create")[1]?.args).toMatchObject({ shell: null, cwd: null });
  });

  it("shows the create notice as information and a failure as an error, leaving the tabs alone", async () => {
    const s = setup();
    await s.terminal.start();
    s.fake.handle("lumivar_term_create", () => ({ ...makeTab({ id: "n1" }), notice: "That chat's id is not valid." }));
    await s.terminal.create();
    expect(s.infos).toEqual(["That chat's id is not valid."]);
    s.fake.handle("lumivar_term_create", () =>
      Promise.reject("Can't find '/nope': No such file or directory (os error 2)"),
    );
    expect(await s.terminal.create({ cwd: "/nope" })).toBeUndefined();
    expect(s.errors).toEqual(["Can't find '/nope': No such file or directory (os error 2)"]);
    expect(ids(s)).toEqual(["n1"]);
    expect(s.terminal.state()).toMatchObject({ selected: "n1", creating: 0 });
  });

  it("creates an agent tab with its connector and launch, and lists a sign-in tab made elsewhere", async () => {
    const s = setup();
    await s.terminal.start();
    const launch = {
      modeId: "sales",
      modePrompt: "",
      claudeModel: "haiku",
      effort: "low",
      claudeAuto: false,
      preferSelected: false,
    };
    const id = await s.terminal.create({ connector: "codex", cwd: "/srv/app", launch });
    expect(s.fake.invokesOf("lumivar_term_create")[0]?.args).toMatchObject({ connector: { kind: "codex" }, launch });
    expect(s.terminal.state().tabs[0]).toMatchObject({ id, agent: { kind: "codex" } });
    expect(s.terminal.adopt({ ...makeTab({ id: "signin", title: "Codex sign-in" }), notice: null })).toBe("signin");
    expect(s.terminal.state().selected).toBe("signin");
    expect(s.terminal.adopt({ id: 7 })).toBeUndefined();
    expect(s.errors).toEqual(["The new tab's description could not be read."]);
  });

  it("opens a tab for another screen and asks to be shown", async () => {
    const s = setup();
    await s.terminal.openIn("/home/ana/Docs", "fish");
    expect(s.terminal.state().reveal).toBe(1);
    expect(s.terminal.revealPending()).toBe(true);
    s.terminal.revealSeen();
    expect(s.terminal.revealPending()).toBe(false);
    expect(s.fake.invokesOf("lumivar_term_create")[0]?.args).toMatchObject({ shell: "fish", cwd: "/home/ana/Docs" });
    expect(commands(s.fake)[0]).toBe("lumivar_term_detach_all");
  });

  it("reads the shells on demand", async () => {
    const s = setup();
    await s.terminal.loadShells();
    await s.terminal.loadShells();
    expect(s.terminal.state().shells?.map((shell) => shell.name)).toEqual(["zsh", "bash", "fish"]);
    expect(s.fake.invokesOf("lumivar_shells")).toHaveLength(1);
  });
});

describe("closing and ending", () => {
  it("closes a tab and selects its neighbour; the back end's end event changes nothing more", async () => {
    const s = setup((t) => t.add({ id: "a" }).add({ id: "b" }).add({ id: "c" }));
    await s.terminal.start();
    s.terminal.select("b");
    await s.terminal.close("b");
    expect(ids(s)).toEqual(["a", "c"]);
    expect(s.terminal.state().selected).toBe("c");
    await settle();
    expect(ids(s)).toEqual(["a", "c"]);
  });

  it("drops a tab closed elsewhere when its end is announced", async () => {
    const s = setup((t) => t.add({ id: "a" }).add({ id: "b" }));
    await s.terminal.start();
    s.fake.sendEvent("lumivar:term-ended", "a");
    expect(ids(s)).toEqual(["b"]);
    expect(s.terminal.state().selected).toBe("b");
  });

  it("keeps a tab whose program ended, marked as ended", async () => {
    const s = setup((t) => t.add({ id: "a" }));
    await s.terminal.start();
    s.terminal.markEnded("a");
    expect(s.terminal.state().tabs[0]?.exited).toBe(true);
    await s.terminal.refresh();
    expect(s.terminal.state().tabs[0]?.exited).toBe(true);
  });

  it("shows a failed close and keeps the tab", async () => {
    const s = setup((t) => t.add({ id: "a" }));
    await s.terminal.start();
    s.fake.handle("lumivar_term_close", () => Promise.reject("boom"));
    await s.terminal.close("a");
    expect(ids(s)).toEqual(["a"]);
    expect(s.errors).toEqual(["boom"]);
  });
});

describe("reordering", () => {
  it("moves tabs and keeps the order across listings", async () => {
    const s = setup((t) => t.add({ id: "a" }).add({ id: "b" }).add({ id: "c" }));
    await s.terminal.start();
    s.terminal.move("c", "a");
    expect(ids(s)).toEqual(["c", "a", "b"]);
    s.terminal.reorder(["b", "c"]);
    expect(ids(s)).toEqual(["b", "c", "a"]);
    s.terms.add({ id: "d" });
    await s.terminal.refresh();
    expect(ids(s)).toEqual(["b", "c", "a", "d"]);
  });
});

describe("resets", () => {
  it("forgets the tabs at sign-out and starts again when shown", async () => {
    const s = setup((t) => t.add({ id: "a" }));
    const hide = s.terminal.show();
    await settle();
    expect(ids(s)).toEqual(["a"]);
    s.fake.sendEvent("auth:logged_out");
    expect(s.terminal.state().tabs).toEqual([]);
    await settle();
    expect(commands(s.fake)).toEqual([
      "lumivar_term_detach_all",
      "lumivar_term_list",
      "lumivar_term_detach_all",
      "lumivar_term_list",
    ]);
    hide();
  });

  it("ends every tab when Lumivar is switched off", async () => {
    const s = setup((t) => t.add({ id: "a" }));
    await s.terminal.start();
    s.terminal.switchedOff();
    await settle();
    expect(s.terminal.state()).toMatchObject({ tabs: [], loaded: false, selected: null });
    expect(s.fake.invokesOf("lumivar_term_shutdown")).toHaveLength(1);
  });

  it("drops a tab whose creation answers after a reset", async () => {
    const s = setup();
    await s.terminal.start();
    let answer: (value: unknown) => void = () => {};
    s.fake.handle("lumivar_term_create", () => new Promise((resolve) => (answer = resolve)));
    const creating = s.terminal.create();
    await settle();
    s.terminal.reset();
    answer(makeTab({ id: "late" }));
    expect(await creating).toBeUndefined();
    expect(s.terminal.state().tabs).toEqual([]);
  });
});

describe("showing", () => {
  it("reads the running agents while shown and stops when hidden", async () => {
    vi.useFakeTimers();
    try {
      const s = setup((t) => t.add({ id: "a" }));
      const deps = { setTimer: (cb: () => void, ms: number) => setTimeout(cb, ms), clearTimer: clearTimeout };
      const terminal = new TerminalController({
        ...s.terminal.deps,
        setTimer: deps.setTimer,
        clearTimer: (handle) => deps.clearTimer(handle as ReturnType<typeof setTimeout>),
      });
      s.terms.running = { a: { kind: "claude" } };
      const hide = terminal.show();
      const again = terminal.show();
      await vi.advanceTimersByTimeAsync(0);
      expect(terminal.state().running).toEqual({ a: "claude" });
      hide();
      await vi.advanceTimersByTimeAsync(6000);
      expect(s.fake.invokesOf("lumivar_term_running")).toHaveLength(3);
      again();
      await vi.advanceTimersByTimeAsync(9000);
      expect(s.fake.invokesOf("lumivar_term_running")).toHaveLength(3);
      terminal.dispose();
    } finally {
      vi.useRealTimers();
    }
  });
});
