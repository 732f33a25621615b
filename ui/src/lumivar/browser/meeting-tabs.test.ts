import { describe, expect, it } from "vitest";
import { createBridge } from "../../bridge";
import { createSettingsStore } from "../../shell/settings-store";
import { FakeWeb } from "./fake-browser";
import { meetingPagesKey, readPages, writePages } from "./meeting-pages";
import { MeetingTabs, meetingTabsLog } from "./meeting-tabs";

function memoryStorage() {
  const map = new Map<string, string>();
  return {
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => void map.set(key, value),
    removeItem: (key: string) => void map.delete(key),
  };
}

function setup(build: (web: FakeWeb) => void = () => {}) {
  const web = new FakeWeb();
  build(web);
  const bridge = createBridge(web.fake);
  const store = createSettingsStore(memoryStorage(), undefined);
  const logs: string[] = [];
  let on = true;
  let now = 1000;
  const pages = new MeetingTabs({
    invoke: (cmd, args) => bridge.invoke(cmd, args),
    store,
    lumivarOn: () => on,
    now: () => now,
    log: (line) => logs.push(line),
  });
  return {
    web,
    store,
    logs,
    pages,
    saved: () => readPages(store.get(meetingPagesKey)),
    switchOff: () => (on = false),
    at: (ms: number) => (now = ms),
  };
}

const web = (n: number) => `https://site${n}.example/`;

describe("a meeting ending", () => {
  it("saves the first ten web addresses of its tabs and closes every tab", async () => {
    const s = setup((w) => {
      w.add({ id: "t0", url: "about:blank" });
      for (let i = 1; i <= 11; i++) w.add({ id: `t${i}`, url: web(i) });
    });
    await s.pages.meetingChanged("m1");
    s.at(5000);
    await s.pages.meetingChanged(null);
    expect(s.saved()).toEqual([{ id: "m1", urls: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map(web), at: 5000 }]);
    expect(s.web.calls("web_close").map((a) => a.id)).toEqual([
      "t0",
      ...Array.from({ length: 11 }, (_, i) => `t${i + 1}`),
    ]);
    expect(s.web.tabs).toEqual([]);
  });

  it("removes the meeting's entry when no tab is open", async () => {
    const s = setup();
    s.store.set(
      meetingPagesKey,
      writePages([
        { id: "m1", urls: [web(1)], at: 1 },
        { id: "m0", urls: [web(2)], at: 0 },
      ]),
    );
    // Restoring opens the saved page and drops the entry; the user closes the page.
    await s.pages.meetingChanged("m1");
    s.web.close("lumivar-web-tab-1");
    await s.pages.meetingChanged(null);
    expect(s.saved().map((e) => e.id)).toEqual(["m0"]);
    expect(s.web.calls("web_close")).toEqual([]);
  });

  it("keeps closing the other tabs when one close fails, and logs it", async () => {
    const s = setup((w) => w.add({ id: "a", url: web(1) }, { id: "b", url: web(2) }));
    s.web.fake.handle("web_close", (args) => {
      if (args.id === "a") return Promise.reject("close failed");
      s.web.close(String(args.id));
      return null;
    });
    await s.pages.meetingChanged("m1");
    await s.pages.meetingChanged(null);
    expect(s.web.calls("web_close").map((a) => a.id)).toEqual(["a", "b"]);
    expect(s.logs).toEqual([meetingTabsLog]);
  });

  it("saves nothing and closes nothing when the tabs cannot be read", async () => {
    const s = setup((w) => w.add({ id: "a", url: web(1) }));
    s.web.fake.handle("web_tabs", () => Promise.reject("no browser"));
    await s.pages.meetingChanged("m1");
    await s.pages.meetingChanged(null);
    expect(s.saved()).toEqual([]);
    expect(s.web.calls("web_close")).toEqual([]);
    expect(s.logs).toEqual([meetingTabsLog]);
  });

  it("is handled once, however often the same meeting is reported", async () => {
    const s = setup((w) => w.add({ id: "a", url: web(1) }));
    await s.pages.meetingChanged("m1");
    await Promise.all([s.pages.meetingChanged(null), s.pages.meetingChanged(null)]);
    expect(s.web.calls("web_tabs")).toHaveLength(1);
  });
});

describe("a meeting starting", () => {
  it("opens its saved pages again in order and drops its entry", async () => {
    const s = setup();
    s.store.set(
      meetingPagesKey,
      writePages([
        { id: "m2", urls: [web(1), web(2), web(3)], at: 2 },
        { id: "m1", urls: [web(9)], at: 1 },
      ]),
    );
    await s.pages.meetingChanged("m2");
    expect(s.web.calls("web_open")).toEqual([{ url: web(1) }, { url: web(2) }, { url: web(3) }]);
    expect(s.saved().map((e) => e.id)).toEqual(["m1"]);
  });

  it("opens nothing for a meeting without saved pages", async () => {
    const s = setup();
    s.store.set(meetingPagesKey, writePages([{ id: "m1", urls: [web(9)], at: 1 }]));
    await s.pages.meetingChanged("m2");
    expect(s.web.calls("web_open")).toEqual([]);
    expect(s.saved().map((e) => e.id)).toEqual(["m1"]);
  });

  it("opens nothing while Lumivar is off, and keeps the entry", async () => {
    const s = setup();
    s.store.set(meetingPagesKey, writePages([{ id: "m1", urls: [web(1)], at: 1 }]));
    s.switchOff();
    await s.pages.meetingChanged("m1");
    expect(s.web.calls("web_open")).toEqual([]);
    expect(s.saved().map((e) => e.id)).toEqual(["m1"]);
  });

  it("logs a page that cannot be opened and opens the rest", async () => {
    const s = setup();
    s.store.set(meetingPagesKey, writePages([{ id: "m1", urls: [web(1), web(2)], at: 1 }]));
    s.web.fake.handle("web_open", (args) =>
      args.url === web(1) ? Promise.reject("Brisvale's window isn't ready yet.") : {},
    );
    await s.pages.meetingChanged("m1");
    expect(s.web.calls("web_open")).toEqual([{ url: web(1) }, { url: web(2) }]);
    expect(s.logs).toEqual([meetingTabsLog]);
    expect(s.saved()).toEqual([]);
  });

  it("keeps the entry when not one page could be opened", async () => {
    const s = setup();
    s.store.set(meetingPagesKey, writePages([{ id: "m1", urls: [web(1)], at: 1 }]));
    s.web.openFails = "Brisvale's window isn't ready yet.";
    await s.pages.meetingChanged("m1");
    expect(s.saved().map((e) => e.id)).toEqual(["m1"]);
  });
});

describe("one meeting following another", () => {
  it("saves and closes the first meeting's pages before opening the second's", async () => {
    const s = setup((w) => w.add({ id: "a", url: web(1) }));
    s.store.set(meetingPagesKey, writePages([{ id: "m2", urls: [web(5)], at: 1 }]));
    void s.pages.meetingChanged("m1");
    await s.pages.meetingChanged("m2");
    const order = s.web.fake.invokes.map((i) => i.cmd).filter((c) => c.startsWith("web_"));
    expect(order).toEqual(["web_tabs", "web_close", "web_open"]);
    expect(s.saved()).toEqual([{ id: "m1", urls: [web(1)], at: 1000 }]);
    expect(s.web.tabs.map((t) => t.url)).toEqual([web(5)]);
  });
});

describe("signing out", () => {
  it("forgets every meeting's saved pages", () => {
    const s = setup();
    s.store.set(meetingPagesKey, writePages([{ id: "m1", urls: [web(1)], at: 1 }]));
    s.pages.forget();
    expect(s.store.get(meetingPagesKey)).toBeNull();
  });
});
