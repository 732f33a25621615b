// For tests: a terminal widget that records what it was given, and a FakeTransport that
// answers the terminal commands the way the back end does (tabs in creation order, the
// attach answer with a view number, the output channel of the attached view, close with
// its `lumivar:term-ended` event; a tab created with a connector runs that agent, privately
// when it has no folder). Every call stays recorded on the transport.
/* eslint-disable @typescript-eslint/only-throw-error -- the back end rejects with its
   text alone, and a handler's thrown string reaches the page unchanged, as it would. */
import { FakeTransport } from "../../bridge/fake-transport";
import type { ConnectorKind, TermTab } from "./types";
import type { TermSize, TermWidget } from "./widget";

export class FakeWidget implements TermWidget {
  host: HTMLElement | undefined;
  readonly written: string[] = [];
  // Write callbacks held back until release(); null runs them at once.
  held: (() => void)[] | null = null;
  rows = 24;
  cols = 80;
  // What fit() answers next; undefined: a host without a size.
  fits: TermSize | undefined = { rows: 24, cols: 80 };
  selected = "";
  pasted: string[] = [];
  scrolled: number[] = [];
  atBottom = 0;
  focused = 0;
  mode = { alternate: false, mouseTracking: false };
  disposed = false;
  #data: ((data: string) => void) | undefined;
  #key: ((event: KeyboardEvent) => boolean) | undefined;

  open(host: HTMLElement): void {
    this.host = host;
  }

  write(data: string, done?: () => void): void {
    this.written.push(data);
    if (done === undefined) return;
    if (this.held === null) done();
    else this.held.push(done);
  }

  release(): void {
    const held = this.held ?? [];
    this.held = null;
    for (const done of held) done();
  }

  // Everything written, as one text.
  text(): string {
    return this.written.join("");
  }

  onData(handler: (data: string) => void): void {
    this.#data = handler;
  }

  // The user types (or the widget answers the program).
  type(data: string): void {
    this.#data?.(data);
  }

  // A key reaches the widget: answers whether the widget would handle it.
  press(init: KeyboardEventInit & { key: string }): { handled: boolean; prevented: boolean } {
    const event = new KeyboardEvent("keydown", { cancelable: true, ...init });
    const handled = this.#key?.(event) ?? true;
    return { handled, prevented: event.defaultPrevented };
  }

  fit(): TermSize | undefined {
    if (this.fits === undefined) return undefined;
    this.rows = this.fits.rows;
    this.cols = this.fits.cols;
    return { ...this.fits };
  }

  size(): TermSize {
    return { rows: this.rows, cols: this.cols };
  }

  hasSelection(): boolean {
    return this.selected !== "";
  }

  selection(): string {
    return this.selected;
  }

  clearSelection(): void {
    this.selected = "";
  }

  paste(text: string): void {
    this.pasted.push(text);
  }

  scrollLines(lines: number): void {
    this.scrolled.push(lines);
  }

  scrollToBottom(): void {
    this.atBottom++;
  }

  screen(): { alternate: boolean; mouseTracking: boolean } {
    return { ...this.mode };
  }

  onKey(handler: (event: KeyboardEvent) => boolean): void {
    this.#key = handler;
  }

  focus(): void {
    this.focused++;
  }

  dispose(): void {
    this.disposed = true;
  }
}

export const makeTab = (tab: Partial<TermTab> & { id: string }): TermTab => ({
  shell: "bash",
  agent: null,
  cwd: "/home/ana",
  exited: false,
  title: null,
  private: false,
  origin: null,
  ...tab,
});

interface FakeTab {
  tab: TermTab;
  scrollback: string;
  view: number;
  // The output channel of the attached view and the index of its next message.
  channel: { id: number; next: number } | null;
}

export class FakeTerms {
  readonly fake: FakeTransport;
  readonly tabs: FakeTab[] = [];
  shells = [
    { id: "zsh", name: "zsh" },
    { id: "bash", name: "bash" },
    { id: "fish", name: "fish" },
  ];
  running: Record<string, { kind: string } | null> = {};
  #ids = 0;

  constructor(fake: FakeTransport = new FakeTransport({ label: "main" })) {
    this.fake = fake;
    fake.handle("lumivar_term_detach_all", () => {
      for (const t of this.tabs) t.channel = null;
      return null;
    });
    fake.handle("lumivar_term_list", () => this.tabs.map((t) => t.tab));
    fake.handle("lumivar_shells", () => this.shells);
    fake.handle("lumivar_term_running", () => this.running);
    fake.handle("lumivar_term_create", (args) => {
      const shell = typeof args.shell === "string" ? args.shell : "bash";
      if (shell === "powershell") throw "PowerShell is not installed";
      const id = this.nextId();
      const connector = (args.connector as { kind: ConnectorKind } | null) ?? null;
      const tab = makeTab({ id, shell, cwd: typeof args.cwd === "string" ? args.cwd : "/home/ana" });
      tab.origin = typeof args.origin === "string" ? args.origin : null;
      tab.agent = connector === null ? null : { kind: connector.kind };
      tab.private = connector !== null && typeof args.cwd !== "string";
      this.tabs.push({ tab, scrollback: "", view: 0, channel: null });
      return { ...tab, notice: null };
    });
    fake.handle("lumivar_term_attach", (args) => {
      const t = this.get(args.id as string);
      t.view++;
      t.channel = { id: (args.onOutput as { __channel: number }).__channel, next: 0 };
      return { scrollback: t.scrollback, exited: t.tab.exited, view: t.view };
    });
    fake.handle("lumivar_term_detach", (args) => {
      const t = this.tabs.find((x) => x.tab.id === args.id);
      if (t !== undefined && args.view === t.view) t.channel = null;
      return null;
    });
    fake.handle("lumivar_term_write", () => null);
    fake.handle("lumivar_term_resize", (args) => {
      this.get(args.id as string);
      return null;
    });
    fake.handle("lumivar_term_close", (args) => {
      const at = this.tabs.findIndex((x) => x.tab.id === args.id);
      if (at >= 0) this.tabs.splice(at, 1);
      queueMicrotask(() => fake.sendEvent("lumivar:term-ended", args.id));
      return null;
    });
    fake.handle("lumivar_term_shutdown", () => {
      this.tabs.length = 0;
      return null;
    });
  }

  nextId(): string {
    return `lumivar-${++this.#ids}`;
  }

  add(tab: Partial<TermTab> & { id: string }, scrollback = ""): this {
    this.tabs.push({ tab: makeTab(tab), scrollback, view: 0, channel: null });
    return this;
  }

  get(id: string): FakeTab {
    const t = this.tabs.find((x) => x.tab.id === id);
    if (t === undefined) throw "this terminal tab is no longer open";
    return t;
  }

  // Sends a frame to the tab's attached view, when there is one.
  send(id: string, frame: { type: "data"; data: string } | { type: "exit" }): boolean {
    const t = this.get(id);
    if (t.channel === null) return false;
    this.fake.sendChannel(t.channel.id, t.channel.next++, frame);
    if (frame.type === "exit") t.tab.exited = true;
    return true;
  }
}
