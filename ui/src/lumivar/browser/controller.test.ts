import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createBridge } from "../../bridge";
import type { Area } from "./area";
import { BrowserController } from "./controller";
import { closedTab, FakeWeb } from "./fake-browser";
import { settleMs } from "./visibility";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

function setup(build: (web: FakeWeb) => void = () => {}) {
  const web = new FakeWeb();
  build(web);
  const bridge = createBridge(web.fake);
  const logs: string[] = [];
  const browser = new BrowserController({
    invoke: (cmd, args) => bridge.invoke(cmd, args),
    subscribe: (event, handler) => bridge.subscribe(event, (received) => handler(received.payload)),
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    log: (line) => logs.push(line),
  });
  return { web, browser, logs };
}

type Setup = ReturnType<typeof setup>;

const flush = () => vi.advanceTimersByTimeAsync(0);
const ids = (s: Setup) => s.browser.state().tabs.map((t) => t.id);
const selected = (s: Setup) => s.browser.state().selected;
const area: Area = { x: 12, y: 90, width: 400, height: 300 };
const open = { panelOpen: true, overlayOpen: false };

// Shows the section with the panel open and an area measured, and lets it settle.
async function shown(s: Setup): Promise<() => void> {
  const leave = s.browser.show();
  s.browser.setSurroundings(open);
  s.browser.setArea(area);
  await flush();
  await vi.advanceTimersByTimeAsync(settleMs);
  return leave;
}

describe("keeping the list", () => {
  it("reads the tabs and the front tab on entering and selects the front tab", async () => {
    const s = setup((w) => w.add({ id: "a" }, { id: "b" }).add({ id: "c" }));
    s.web.front = "b";
    s.browser.show();
    await flush();
    expect(ids(s)).toEqual(["a", "b", "c"]);
    expect(s.browser.state()).toMatchObject({ loaded: true, selected: "b" });
    expect(s.web.calls("web_activate")).toEqual([]);
  });

  it("selects the last tab when the back end names no front tab, and brings it to the front", async () => {
    const s = setup((w) => w.add({ id: "a" }, { id: "b" }));
    s.web.front = null;
    s.browser.show();
    await flush();
    expect(selected(s)).toBe("b");
    expect(s.web.calls("web_activate")).toEqual([{ id: "b" }]);
  });

  it("comes back to the tab selected when the section was last left", async () => {
    const s = setup((w) => w.add({ id: "a" }, { id: "b" }));
    const leave = s.browser.show();
    await flush();
    s.browser.select("a");
    await flush();
    leave();
    s.web.front = "b";
    s.browser.show();
    await flush();
    expect(selected(s)).toBe("a");
    expect(s.web.calls("web_activate")).toEqual([{ id: "a" }, { id: "a" }]);
  });

  it("falls back to the front tab when the remembered one was closed meanwhile", async () => {
    const s = setup((w) => w.add({ id: "a" }, { id: "b" }, { id: "c" }));
    const leave = s.browser.show();
    await flush();
    s.browser.select("a");
    leave();
    s.web.close("a");
    s.web.front = "c";
    s.browser.show();
    await flush();
    expect(ids(s)).toEqual(["b", "c"]);
    expect(selected(s)).toBe("c");
  });

  it("replaces known tabs, appends new ones and selects the one reported in front", async () => {
    const s = setup((w) => w.add({ id: "a" }, { id: "b" }));
    s.browser.show();
    await flush();
    s.web.change("a", { title: "Docs", url: "https://docs.example/", loading: true });
    expect(s.browser.state().tabs[0]).toMatchObject({ id: "a", title: "Docs", loading: true });
    expect(selected(s)).toBe("b");
    s.web.tabs.push({ id: "n", title: "", url: "https://n.example/", loading: true, closed: false, front: false });
    s.web.front = "n";
    s.web.announce(s.web.tabs.at(-1)!);
    expect(ids(s)).toEqual(["a", "b", "n"]);
    expect(selected(s)).toBe("n");
  });

  it("removes a closed tab and keeps the selection when another tab closed", async () => {
    const s = setup((w) => w.add({ id: "a" }, { id: "b" }));
    s.browser.show();
    await flush();
    s.web.close("a");
    await flush();
    expect(ids(s)).toEqual(["b"]);
    expect(selected(s)).toBe("b");
  });

  it("selects the back end's front tab when the selected tab closes", async () => {
    const s = setup((w) => w.add({ id: "a" }, { id: "b" }, { id: "c" }));
    s.web.front = "b";
    s.browser.show();
    await flush();
    s.web.close("b");
    expect(selected(s)).toBeNull();
    await flush();
    expect(selected(s)).toBe("c");
    expect(s.web.calls("web_activate")).toEqual([]);
  });

  it("selects the last tab when the selected one closes and no front tab is named", async () => {
    const s = setup((w) => w.add({ id: "a" }, { id: "b" }, { id: "c" }));
    s.web.front = "a";
    s.browser.show();
    await flush();
    s.web.fake.handle("web_active", () => null);
    s.web.close("a");
    await flush();
    expect(selected(s)).toBe("c");
    expect(s.web.calls("web_activate")).toEqual([{ id: "c" }]);
  });

  it("applies changes announced while the list was being read after it", async () => {
    const s = setup((w) => w.add({ id: "a" }, { id: "b" }));
    let answer: (value: unknown) => void = () => {};
    const listed = s.web.tabs.map((t) => ({ ...t }));
    s.web.fake.handle("web_tabs", () => new Promise((resolve) => (answer = resolve)));
    s.browser.show();
    await flush();
    s.web.close("a");
    s.web.fake.handle("web_active", () => "b");
    s.web.change("b", { title: "Fresh" });
    answer(listed);
    await flush();
    expect(ids(s)).toEqual(["b"]);
    expect(s.browser.state().tabs[0]?.title).toBe("Fresh");
  });

  it("stops following changes when the section is left", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    const leave = s.browser.show();
    await flush();
    leave();
    s.web.change("a", { title: "Unseen" });
    expect(s.browser.state().tabs[0]?.title).toBe("");
  });

  it("shows a failed reading in the error line", async () => {
    const s = setup();
    s.web.fake.handle("web_tabs", () => Promise.reject("browser unavailable"));
    s.browser.show();
    await flush();
    expect(s.browser.state()).toMatchObject({ loaded: true, error: { text: "browser unavailable", retry: false } });
    expect(s.web.calls("web_open")).toEqual([]);
  });
});

describe("new tabs", () => {
  it("opens a tab by itself the first time the section shows no tab, and only then", async () => {
    const s = setup();
    const leave = s.browser.show();
    await flush();
    expect(s.web.calls("web_open")).toEqual([{ url: null }]);
    expect(ids(s)).toEqual(["lumivar-web-tab-1"]);
    expect(selected(s)).toBe("lumivar-web-tab-1");
    await s.browser.close("lumivar-web-tab-1");
    leave();
    s.browser.show();
    await flush();
    expect(s.web.calls("web_open")).toHaveLength(1);
    expect(ids(s)).toEqual([]);
  });

  it("does not open one later when the first showing found tabs", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    const leave = s.browser.show();
    await flush();
    await s.browser.close("a");
    leave();
    s.browser.show();
    await flush();
    expect(s.web.calls("web_open")).toEqual([]);
  });

  it("selects the new tab, counted while it opens", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    s.browser.show();
    await flush();
    const opening = s.browser.openNew();
    expect(s.browser.state().opening).toBe(1);
    await opening;
    expect(s.browser.state().opening).toBe(0);
    expect(ids(s)).toEqual(["a", "lumivar-web-tab-1"]);
    expect(selected(s)).toBe("lumivar-web-tab-1");
  });

  it("offers to try again after a failure, and a retry clears it", async () => {
    const s = setup();
    s.web.openFails = "Brisvale's window isn't ready yet.";
    s.browser.show();
    await flush();
    expect(s.browser.state().error).toEqual({ text: "Brisvale's window isn't ready yet.", retry: true });
    s.web.openFails = undefined;
    await s.browser.openNew();
    expect(s.browser.state().error).toBeNull();
    expect(ids(s)).toEqual(["lumivar-web-tab-1"]);
  });
});

describe("acting on tabs", () => {
  it("brings a selected tab to the front, once", async () => {
    const s = setup((w) => w.add({ id: "a" }, { id: "b" }));
    s.browser.show();
    await flush();
    s.browser.select("a");
    s.browser.select("a");
    s.browser.select("unknown");
    expect(selected(s)).toBe("a");
    expect(s.web.calls("web_activate")).toEqual([{ id: "a" }]);
  });

  it("closes a tab", async () => {
    const s = setup((w) => w.add({ id: "a" }, { id: "b" }));
    s.browser.show();
    await flush();
    await s.browser.close("a");
    expect(s.web.calls("web_close")).toEqual([{ id: "a" }]);
    expect(ids(s)).toEqual(["b"]);
  });

  it("keeps a tab whose close failed and shows why", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    s.web.fake.handle("web_close", () => Promise.reject("cannot close"));
    s.browser.show();
    await flush();
    await s.browser.close("a");
    expect(ids(s)).toEqual(["a"]);
    expect(s.browser.state().error).toEqual({ text: "cannot close", retry: false });
    s.browser.dismissError();
    expect(s.browser.state().error).toBeNull();
  });

  it("reorders the strip here alone", async () => {
    const s = setup((w) => w.add({ id: "a" }, { id: "b" }, { id: "c" }));
    s.browser.show();
    await flush();
    s.browser.move("c", "a");
    expect(ids(s)).toEqual(["c", "a", "b"]);
    s.web.change("a", { title: "Moved" });
    expect(ids(s)).toEqual(["c", "a", "b"]);
  });

  it.each([
    ["go", (s: Setup) => s.browser.go("weather today"), "web_go", { id: "a", input: "weather today" }],
    ["back", (s: Setup) => s.browser.back(), "web_back", { id: "a" }],
    ["forward", (s: Setup) => s.browser.forward(), "web_forward", { id: "a" }],
    ["reload", (s: Setup) => s.browser.reload(), "web_reload", { id: "a" }],
    ["open outside", (s: Setup) => s.browser.openOutside(), "web_open_outside", { id: "a" }],
  ])("%s acts on the selected tab", async (_case, act, cmd, args) => {
    const s = setup((w) => w.add({ id: "b" }, { id: "a" }));
    s.browser.show();
    await flush();
    await act(s);
    expect(s.web.calls(cmd)).toEqual([args]);
    expect(s.browser.state().error).toBeNull();
  });

  it("shows the back end's refusal in the error line", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    s.browser.show();
    await flush();
    s.web.tabs = [];
    await s.browser.reload();
    expect(s.browser.state().error).toEqual({ text: closedTab, retry: false });
  });

  it("does nothing to pages while no tab is selected", async () => {
    const s = setup();
    s.web.openFails = "no window";
    s.browser.show();
    await flush();
    await s.browser.go("example.com");
    await s.browser.back();
    expect(s.web.calls("web_go")).toEqual([]);
    expect(s.web.calls("web_back")).toEqual([]);
  });
});

describe("the page area", () => {
  it("sends each new area, but not the same one twice nor none", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    s.browser.show();
    await flush();
    s.browser.setArea(area);
    s.browser.setArea(area);
    s.browser.setArea(null);
    s.browser.setArea({ ...area, y: 120 });
    await flush();
    expect(s.web.calls("web_layout")).toEqual([area, { ...area, y: 120 }]);
  });

  it("ignores areas measured after the section was left", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    const leave = s.browser.show();
    await flush();
    leave();
    s.browser.setArea(area);
    await vi.advanceTimersByTimeAsync(settleMs);
    expect(s.web.calls("web_layout")).toEqual([]);
    expect(s.web.visibility()).toEqual([false]);
  });
});

describe("visibility", () => {
  it("shows the page once the area has been still for the settle delay", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    s.browser.show();
    s.browser.setSurroundings(open);
    await flush();
    expect(s.web.visibility()).toEqual([false]);
    s.browser.setArea(area);
    await vi.advanceTimersByTimeAsync(settleMs - 1);
    expect(s.web.visibility()).toEqual([false]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.web.visibility()).toEqual([false, true]);
    expect(s.browser.wanted()).toBe(true);
  });

  it("hides the page while the area keeps changing and shows it 120 ms after the last change", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    await shown(s);
    expect(s.web.visibility()).toEqual([false, true]);
    s.browser.setArea({ ...area, width: 420 });
    const names = s.web.fake.invokes.map((i) => i.cmd).slice(-2);
    expect(names).toEqual(["web_set_visible", "web_layout"]);
    expect(s.web.visibility()).toEqual([false, true, false]);
    await vi.advanceTimersByTimeAsync(100);
    s.browser.setArea({ ...area, width: 440 });
    await vi.advanceTimersByTimeAsync(100);
    s.browser.setArea({ ...area, width: 460 });
    await vi.advanceTimersByTimeAsync(settleMs - 1);
    expect(s.web.visibility()).toEqual([false, true, false]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.web.visibility()).toEqual([false, true, false, true]);
    expect(s.web.calls("web_layout").at(-1)).toEqual({ ...area, width: 460 });
  });

  it.each([
    ["a popover or dialog opens", { panelOpen: true, overlayOpen: true }],
    ["the assist panel closes", { panelOpen: false, overlayOpen: false }],
  ])("hides the page while %s, and shows it again after", async (_case, surroundings) => {
    const s = setup((w) => w.add({ id: "a" }));
    await shown(s);
    s.browser.setSurroundings(surroundings);
    s.browser.setSurroundings(surroundings);
    await flush();
    expect(s.web.visibility()).toEqual([false, true, false]);
    s.browser.setSurroundings(open);
    await flush();
    expect(s.web.visibility()).toEqual([false, true, false, true]);
  });

  it("hides the page when the area becomes too small to count", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    await shown(s);
    s.browser.setArea(null);
    await vi.advanceTimersByTimeAsync(settleMs * 2);
    expect(s.web.visibility()).toEqual([false, true, false]);
  });

  it("keeps the page hidden while no tab is selected, and shows it when one is", async () => {
    const s = setup();
    s.web.openFails = "no window";
    await shown(s);
    expect(s.web.visibility()).toEqual([false]);
    s.web.openFails = undefined;
    await s.browser.openNew();
    expect(s.web.visibility()).toEqual([false, true]);
    await s.browser.close("lumivar-web-tab-1");
    expect(s.web.visibility()).toEqual([false, true, false]);
  });

  it("hides the page when the section is left, and measures afresh on coming back", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    const leave = await shown(s);
    leave();
    leave();
    expect(s.web.visibility()).toEqual([false, true, false]);
    s.browser.show();
    await vi.advanceTimersByTimeAsync(settleMs * 2);
    expect(s.web.visibility()).toEqual([false, true, false]);
    s.browser.setArea(area);
    await vi.advanceTimersByTimeAsync(settleMs);
    expect(s.web.visibility()).toEqual([false, true, false, true]);
    expect(s.web.calls("web_layout")).toEqual([area, area]);
  });

  it("hides the page before a switch away and resolves once the back end answered", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    await shown(s);
    let answer: () => void = () => {};
    s.web.fake.handle("web_set_visible", () => new Promise<null>((resolve) => (answer = () => resolve(null))));
    let concealed = false;
    void s.browser.conceal().then(() => (concealed = true));
    await flush();
    expect(s.web.visibility()).toEqual([false, true, false]);
    expect(concealed).toBe(false);
    answer();
    await flush();
    expect(concealed).toBe(true);
    // Nothing brings it back while the switch completes.
    s.browser.setSurroundings({ panelOpen: true, overlayOpen: true });
    s.browser.setSurroundings(open);
    await vi.advanceTimersByTimeAsync(settleMs);
    expect(s.web.visibility()).toEqual([false, true, false]);
  });

  it("shows the page again only when every abandoned switch away has given up its hiding", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    expect(s.browser.showing()).toBe(false);
    const leave = await shown(s);
    expect(s.browser.showing()).toBe(true);
    // The section switch and the panel's tab switch both hide the page.
    await s.browser.conceal();
    await s.browser.conceal();
    s.browser.reveal();
    await flush();
    expect(s.web.visibility()).toEqual([false, true, false]);
    s.browser.reveal();
    await flush();
    expect(s.web.visibility()).toEqual([false, true, false, true]);
    // One too many gives nothing up.
    s.browser.reveal();
    await s.browser.conceal();
    expect(s.web.visibility()).toEqual([false, true, false, true, false]);
    // Leaving drops every hiding: the next showing starts free of them.
    leave();
    expect(s.browser.showing()).toBe(false);
    await shown(s);
    expect(s.web.visibility()).toEqual([false, true, false, true, false, true]);
  });

  it("shows a failed visibility change in the error line without sending it again and again", async () => {
    const s = setup((w) => w.add({ id: "a" }));
    s.web.fake.handle("web_set_visible", () => Promise.reject("no host window"));
    await shown(s);
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.web.visibility()).toEqual([false, true]);
    expect(s.browser.state().error).toEqual({ text: "no host window", retry: false });
  });
});
