// For tests: FakeWeb answers the browser commands the way the back end does. Tabs are
// numbered "lumivar-web-tab-1", 2 ...; a new tab goes to the end and to the front; closing
// the front tab brings the one that followed it (or the new last one) to the front; every
// opening, closing and page change is announced on "lumivar:web-changed" with the front
// flag worked out at that moment, while the records returned carry front false. Every
// call stays recorded on the transport.
/* eslint-disable @typescript-eslint/only-throw-error -- the back end rejects with its
   text alone, and a handler's thrown string reaches the page unchanged, as it would. */
import { FakeTransport } from "../../bridge/fake-transport";
import type { WebTab } from "./types";

export const closedTab = "This tab is closed.";

export const makeWebTab = (tab: Partial<WebTab> & { id: string }): WebTab => ({
  title: "",
  url: "https://start.example/",
  loading: false,
  closed: false,
  front: false,
  ...tab,
});

export class FakeWeb {
  readonly fake: FakeTransport;
  tabs: WebTab[] = [];
  front: string | null = null;
  homePage = "https://start.example/";
  // What the next web_open fails with; undefined: it succeeds.
  openFails: string | undefined;
  #counter = 0;

  constructor(fake: FakeTransport = new FakeTransport({ label: "main" })) {
    this.fake = fake;
    fake.handle("web_tabs", () => this.tabs.map((t) => ({ ...t, front: false })));
    fake.handle("web_active", () => this.front);
    fake.handle("web_open", (args) => {
      if (this.openFails !== undefined) throw this.openFails;
      const url = typeof args.url === "string" ? args.url : this.homePage;
      const tab = makeWebTab({ id: `lumivar-web-tab-${++this.#counter}`, url, loading: true });
      this.tabs.push(tab);
      this.front = tab.id;
      this.announce(tab);
      return tab;
    });
    fake.handle("web_close", (args) => {
      this.close(String(args.id));
      return null;
    });
    fake.handle("web_activate", (args) => {
      this.front = String(args.id);
      return null;
    });
    for (const cmd of ["web_go", "web_back", "web_forward", "web_reload", "web_open_outside"]) {
      fake.handle(cmd, (args) => {
        if (!this.tabs.some((t) => t.id === args.id)) throw closedTab;
        return null;
      });
    }
    fake.handle("web_layout", () => null);
    fake.handle("web_set_visible", () => null);
  }

  // Tabs that exist before the page looks; the last one added is the front one.
  add(...tabs: (Partial<WebTab> & { id: string })[]): this {
    for (const tab of tabs) {
      this.tabs.push(makeWebTab(tab));
      this.front = tab.id;
    }
    return this;
  }

  close(id: string): void {
    const at = this.tabs.findIndex((t) => t.id === id);
    if (at < 0) return;
    const [tab] = this.tabs.splice(at, 1);
    if (this.front === id) this.front = this.tabs[Math.min(at, this.tabs.length - 1)]?.id ?? null;
    if (tab !== undefined) this.announce({ ...tab, closed: true });
  }

  // A page of a tab changed (title, address, loading): stored and announced.
  change(id: string, patch: Partial<WebTab>): void {
    this.tabs = this.tabs.map((t) => (t.id === id ? { ...t, ...patch } : t));
    const tab = this.tabs.find((t) => t.id === id);
    if (tab !== undefined) this.announce(tab);
  }

  announce(tab: WebTab): void {
    this.fake.sendEvent("lumivar:web-changed", { ...tab, front: !tab.closed && this.front === tab.id });
  }

  // The arguments of every call of `cmd`, in order.
  calls(cmd: string): Record<string, unknown>[] {
    return this.fake.invokesOf(cmd).map((i) => i.args);
  }

  // The visibility asked for, in order.
  visibility(): boolean[] {
    return this.calls("web_set_visible").map((a) => a.visible === true);
  }
}
