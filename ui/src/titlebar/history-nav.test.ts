import { describe, expect, it } from "vitest";
import type { HistoryHost } from "./history-nav";
import { canGoBack, canGoForward, createHistoryNav, entryIndex, indexKey } from "./history-nav";

// A window's history: a stack of entries with a cursor, as a browser keeps it.
class FakeHost implements HistoryHost {
  entries: { state: unknown; url: string }[];
  at = 0;
  popped: unknown[] = [];
  readonly #listeners = new Set<() => void>();
  readonly history: HistoryHost["history"];

  constructor(url = "/summary", state: unknown = null) {
    this.entries = [{ state, url }];
    const current = () => this.entries[this.at]?.state;
    this.history = {
      get state() {
        return current();
      },
      pushState: (data, _unused, url) => {
        this.entries.splice(this.at + 1);
        this.entries.push({ state: data, url: String(url) });
        this.at++;
      },
      replaceState: (data, _unused, url) => {
        this.entries[this.at] = { state: data, url: url === undefined || url === null ? this.url : String(url) };
      },
      back: () => this.#move(-1),
      forward: () => this.#move(1),
    };
  }

  get url(): string {
    return this.entries[this.at]?.url ?? "/";
  }

  get location() {
    const url = new URL(this.url, "http://app.local");
    return { pathname: url.pathname, search: url.search, hash: url.hash };
  }

  #move(delta: number) {
    const next = this.at + delta;
    if (next < 0 || next >= this.entries.length) return;
    this.at = next;
    for (const listener of [...this.#listeners]) listener();
  }

  addEventListener(_type: "popstate", listener: () => void) {
    this.#listeners.add(listener);
  }
  removeEventListener(_type: "popstate", listener: () => void) {
    this.#listeners.delete(listener);
  }
  dispatchEvent(event: Event) {
    this.popped.push((event as Event & { state: unknown }).state);
    for (const listener of [...this.#listeners]) listener();
    return true;
  }
}

const popstate = (state: unknown) => Object.assign(new Event("popstate"), { state });

function setUp(url = "/summary", state: unknown = null) {
  const host = new FakeHost(url, state);
  const nav = createHistoryNav(host, popstate);
  const stop = nav.install();
  const flags = () => ({ back: canGoBack(nav.getState()), forward: canGoForward(nav.getState()) });
  return { host, nav, stop, flags };
}

describe("reading an entry's number", () => {
  it.each([
    [{ [indexKey]: 3, idx: 1 }, 3],
    [{ idx: 2 }, 2],
    [{ [indexKey]: -1, idx: 4 }, 4],
    [{ [indexKey]: 1.5 }, 0],
    [null, 0],
    ["text", 0],
  ])("%j is entry %j", (state, index) => {
    expect(entryIndex(state)).toBe(index);
  });
});

describe("back and forward", () => {
  it("numbers the entries it pushes and announces them to the router", () => {
    const { host, nav, flags } = setUp();
    expect(flags()).toEqual({ back: false, forward: false });
    nav.navigate("/settings");
    expect(host.url).toBe("/settings");
    expect(host.history.state).toMatchObject({ [indexKey]: 1, idx: 1 });
    expect(host.popped).toEqual([host.history.state]);
    expect(nav.getState()).toMatchObject({ pathname: "/settings", index: 1, highest: 1 });
    expect(flags()).toEqual({ back: true, forward: false });
  });

  it("numbers the router's own pushes and keeps the number on a replace", () => {
    const { host, nav } = setUp();
    host.history.pushState({ usr: null, key: "r1", idx: 1 }, "", "/summary/chat?conversationId=a");
    expect(nav.getState()).toMatchObject({ pathname: "/summary/chat", search: "?conversationId=a", index: 1 });
    host.history.replaceState({ usr: null, key: "r2", idx: 1 }, "", "/profile");
    expect(host.history.state).toMatchObject({ key: "r2", [indexKey]: 1 });
    expect(nav.getState()).toMatchObject({ pathname: "/profile", index: 1, highest: 1 });
  });

  it("enables forward after going back and drops it after a new push", () => {
    const { host, nav, flags } = setUp();
    nav.navigate("/settings");
    nav.navigate("/audio");
    nav.back();
    expect(host.url).toBe("/settings");
    expect(flags()).toEqual({ back: true, forward: true });
    nav.forward();
    expect(host.url).toBe("/audio");
    expect(flags()).toEqual({ back: true, forward: false });
    nav.back();
    nav.navigate("/language");
    expect(nav.getState()).toMatchObject({ index: 2, highest: 2 });
    expect(flags()).toEqual({ back: true, forward: false });
  });

  it.each(["/summary", "/"])("keeps back off on %j even with entries behind it", (home) => {
    const { nav, flags } = setUp("/settings");
    nav.navigate(home);
    expect(nav.getState().index).toBe(1);
    expect(flags().back).toBe(false);
  });

  it("goes back from a meeting to the meetings list, whatever came before it", () => {
    const { host, nav } = setUp("/summary");
    nav.navigate("/settings");
    nav.navigate("/summary/chat?conversationId=a");
    nav.back();
    expect(host.url).toBe("/summary");
    expect(nav.getState().index).toBe(3);
  });

  it("does not push the place the page already is", () => {
    const { host, nav } = setUp("/summary/chat?conversationId=a");
    nav.navigate("/summary/chat?conversationId=a");
    expect(host.entries).toHaveLength(1);
    expect(host.popped).toEqual([]);
  });

  it("starts from the number a reloaded entry already carries", () => {
    const { nav, flags } = setUp("/settings", { [indexKey]: 4, idx: 4 });
    expect(nav.getState()).toMatchObject({ index: 4, highest: 4 });
    expect(flags()).toEqual({ back: true, forward: false });
  });

  it("tells its subscribers only about real changes", () => {
    const { host, nav } = setUp();
    let calls = 0;
    nav.subscribe(() => calls++);
    nav.navigate("/settings");
    expect(calls).toBe(1);
    host.dispatchEvent(popstate(host.history.state));
    expect(calls).toBe(1);
  });

  it("gives the history its own methods back when stopped", () => {
    const host = new FakeHost();
    const { pushState, replaceState } = host.history;
    const stop = createHistoryNav(host, popstate).install();
    expect(host.history.pushState).not.toBe(pushState);
    stop();
    expect(host.history.pushState).toBe(pushState);
    expect(host.history.replaceState).toBe(replaceState);
  });
});
