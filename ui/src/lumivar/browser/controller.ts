// The browser section's state and every change to it: the tabs in the order the user
// arranged them, the selected tab, the error line, new tabs being opened, and what the
// back end is told about the page area and whether the native page may be shown. Views
// read state() and call the methods; command failures land in the error line.
//
// The tabs live in the back end and outlive the section. One controller lives per window
// for the life of the page, so the order and the selected tab survive leaving the
// section. While the section is shown (show() until its disposer runs) the controller
// follows "lumivar:web-changed"; entering reads the tab list and the front tab again,
// holding back events that arrive meanwhile so that the older list cannot undo them.
//
// Visibility: the views report the page area (setArea) and what lies around it
// (setSurroundings); every change of the outcome of pageVisible is sent with
// `web_set_visible`, and leaving the section always ends with the page hidden. conceal()
// hides the page before the section (or the tab or panel holding it) is switched away, so
// the page never covers another view; reveal() gives one such hiding up when the switch
// is abandoned. Each hiding holds the page hidden until it is given up or the section is
// left.
import { errorText } from "../../shell/command-error";
import { inOrder, moveBefore } from "../tab-strip/reorder";
import type { Area } from "./area";
import { sameArea } from "./area";
import { applyChange, firstSelection, mergeListed } from "./tab-list";
import type { WebTab } from "./types";
import { readActive, readWebTab, readWebTabs } from "./types";
import { pageVisible, settleMs } from "./visibility";

export const webChangedEvent = "lumivar:web-changed";

export interface BrowserDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  // Listens to a back-end event; returns the unsubscribe.
  subscribe: (event: string, handler: (payload: unknown) => void) => () => void;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  log: (line: string, detail?: unknown) => void;
}

export interface BrowserError {
  text: string;
  // A new tab failed: the error offers "Try again".
  retry: boolean;
}

export interface BrowserState {
  // The tab list has been read at least once.
  loaded: boolean;
  tabs: readonly WebTab[];
  selected: string | null;
  error: BrowserError | null;
  // New tabs being opened.
  opening: number;
}

export interface Surroundings {
  // The assist panel holding the section is open.
  panelOpen: boolean;
  // A popover, menu or dialog of the interface is open.
  overlayOpen: boolean;
}

const initialState: BrowserState = { loaded: false, tabs: [], selected: null, error: null, opening: 0 };

export class BrowserController {
  readonly #d: BrowserDeps;
  readonly #listeners = new Set<() => void>();
  #state: BrowserState = initialState;

  // Showings under way (a view may be mounted twice for a moment).
  #shown = 0;
  #unsubscribe: (() => void) | undefined;
  // Raised by every reading of the list and every leave: older answers are dropped.
  #run = 0;
  // Events held back while the list is being read; null when none is being read.
  #held: WebTab[] | null = null;
  // The first reading that found no tab opened one; later ones do not.
  #firstLoad = true;

  #area: Area | null = null;
  #settled = false;
  #settleTimer: unknown = undefined;
  #surroundings: Surroundings = { panelOpen: false, overlayOpen: false };
  // Hidings under way before a switch away (conceal), not given up; none once left.
  #concealed = 0;
  // What the back end was last told; undefined before the first word of this page.
  #sent: boolean | undefined = undefined;
  #sending: Promise<void> = Promise.resolve();

  constructor(deps: BrowserDeps) {
    this.#d = deps;
  }

  state(): BrowserState {
    return this.#state;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #set(patch: Partial<BrowserState>): void {
    this.#state = { ...this.#state, ...patch };
    for (const listener of [...this.#listeners]) listener();
  }

  #fail(error: unknown, retry = false): void {
    this.#set({ error: { text: errorText(error) || String(error), retry } });
  }

  // ---- showing

  // The section is shown; the disposer leaves it.
  show(): () => void {
    this.#shown++;
    if (this.#shown === 1) this.#enter();
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.#shown--;
      if (this.#shown === 0) this.#leave();
    };
  }

  #enter(): void {
    this.#concealed = 0;
    this.#unsubscribe = this.#d.subscribe(webChangedEvent, (payload) => this.#changed(payload));
    void this.#load();
    this.#sync();
  }

  #leave(): void {
    this.#unsubscribe?.();
    this.#unsubscribe = undefined;
    this.#run++;
    this.#held = null;
    this.#d.clearTimer(this.#settleTimer);
    this.#settleTimer = undefined;
    this.#area = null;
    this.#settled = false;
    this.#concealed = 0;
    if (this.#sent !== false) this.#send(false);
  }

  // Hides the page before the section is switched away; resolves once the back end has
  // answered.
  conceal(): Promise<void> {
    this.#concealed++;
    this.#sync();
    return this.#sending;
  }

  // A switch away that concealed the page was abandoned: the page may show again once no
  // other hiding holds it.
  reveal(): void {
    if (this.#concealed > 0) this.#concealed--;
    this.#sync();
  }

  // Whether the section is shown, so the page may lie over the interface.
  showing(): boolean {
    return this.#shown > 0;
  }

  async #load(): Promise<void> {
    const run = ++this.#run;
    this.#held = [];
    let listed: WebTab[];
    let front: string | null;
    try {
      const [tabs, active] = await Promise.all([this.#d.invoke("web_tabs"), this.#d.invoke("web_active")]);
      listed = readWebTabs(tabs);
      front = readActive(active);
    } catch (error) {
      if (run !== this.#run) return;
      const held = this.#held ?? [];
      this.#held = null;
      this.#set({ loaded: true });
      this.#fail(error);
      for (const tab of held) this.#apply(tab);
      return;
    }
    if (run !== this.#run) return;
    const held = this.#held ?? [];
    this.#held = null;
    const tabs = mergeListed(this.#state.tabs, listed);
    const selected = firstSelection(tabs, this.#state.selected, front);
    this.#set({ loaded: true, tabs, selected });
    if (selected !== null && selected !== front) this.#activate(selected);
    for (const tab of held) this.#apply(tab);
    this.#sync();
    const first = this.#firstLoad;
    this.#firstLoad = false;
    if (first && this.#state.tabs.length === 0 && this.#state.opening === 0) void this.openNew();
  }

  // ---- the tabs

  #changed(payload: unknown): void {
    const tab = readWebTab(payload);
    if (tab === undefined) {
      this.#d.log("[Lumivar] browser change not understood", payload);
      return;
    }
    if (this.#held !== null) this.#held.push(tab);
    else this.#apply(tab);
  }

  #apply(tab: WebTab): void {
    const change = applyChange(this.#state.tabs, tab);
    let selected = this.#state.selected;
    if (change.front !== null) selected = change.front;
    const lost = change.removed !== null && change.removed === selected;
    if (lost) selected = null;
    this.#set({ tabs: change.tabs, selected });
    this.#sync();
    if (lost) void this.#reselect();
  }

  // The selected tab was closed: the back end's front tab is selected, else the last tab.
  async #reselect(): Promise<void> {
    const run = this.#run;
    let front: string | null = null;
    try {
      front = readActive(await this.#d.invoke("web_active"));
    } catch (error) {
      this.#fail(error);
    }
    if (run !== this.#run || this.#state.selected !== null) return;
    const { tabs } = this.#state;
    if (front !== null && tabs.some((tab) => tab.id === front)) {
      this.#set({ selected: front });
      this.#sync();
    } else {
      const last = tabs.at(-1);
      if (last !== undefined) this.select(last.id);
    }
  }

  #activate(id: string): void {
    this.#d.invoke("web_activate", { id }).catch((error: unknown) => this.#fail(error));
  }

  // The user picks a tab: the back end brings its page to the front.
  select(id: string): void {
    if (this.#state.selected === id || !this.#state.tabs.some((tab) => tab.id === id)) return;
    this.#set({ selected: id });
    this.#sync();
    if (this.#shown > 0) this.#activate(id);
  }

  // Opens the home page in a new tab, which becomes the selected one.
  async openNew(): Promise<void> {
    const error = this.#state.error;
    this.#set({ opening: this.#state.opening + 1, error: error?.retry === true ? null : error });
    let answer: unknown;
    try {
      answer = await this.#d.invoke("web_open", { url: null });
    } catch (failure) {
      this.#set({ opening: this.#state.opening - 1 });
      this.#fail(failure, true);
      return;
    }
    this.#set({ opening: this.#state.opening - 1 });
    const tab = readWebTab(answer);
    if (tab === undefined) {
      this.#d.log("[Lumivar] the new browser tab was not understood", answer);
      return;
    }
    const known = this.#state.tabs.some((t) => t.id === tab.id);
    this.#set({ tabs: known ? this.#state.tabs : [...this.#state.tabs, tab], selected: tab.id });
    this.#sync();
  }

  async close(id: string): Promise<void> {
    try {
      await this.#d.invoke("web_close", { id });
    } catch (error) {
      this.#fail(error);
      return;
    }
    const tab = this.#state.tabs.find((t) => t.id === id);
    if (tab !== undefined) this.#apply({ ...tab, closed: true, front: false });
  }

  reorder(order: readonly string[]): void {
    this.#set({ tabs: inOrder(this.#state.tabs, order) });
  }

  move(id: string, before: string | null): void {
    const ids = this.#state.tabs.map((tab) => tab.id);
    this.reorder(moveBefore(ids, id, before));
  }

  // ---- the selected page

  // Goes where the typed text leads (the back end completes addresses and searches).
  go(input: string): Promise<void> {
    return this.#onSelected("web_go", { input });
  }

  back(): Promise<void> {
    return this.#onSelected("web_back");
  }

  forward(): Promise<void> {
    return this.#onSelected("web_forward");
  }

  reload(): Promise<void> {
    return this.#onSelected("web_reload");
  }

  openOutside(): Promise<void> {
    return this.#onSelected("web_open_outside");
  }

  async #onSelected(cmd: string, args: Record<string, unknown> = {}): Promise<void> {
    const id = this.#state.selected;
    if (id === null) return;
    try {
      await this.#d.invoke(cmd, { id, ...args });
    } catch (error) {
      this.#fail(error);
    }
  }

  dismissError(): void {
    if (this.#state.error !== null) this.#set({ error: null });
  }

  // ---- the page area and visibility

  // A new measurement of the page area (null: none). The page stays hidden until the area
  // has been still for the settle delay.
  setArea(area: Area | null): void {
    if (this.#shown === 0) return;
    if (sameArea(area, this.#area) && (this.#settled || this.#settleTimer !== undefined)) return;
    this.#area = area;
    this.#settled = false;
    this.#d.clearTimer(this.#settleTimer);
    this.#sync();
    if (area !== null) {
      const { x, y, width, height } = area;
      this.#d.invoke("web_layout", { x, y, width, height }).catch((error: unknown) => this.#fail(error));
    }
    this.#settleTimer = this.#d.setTimer(() => {
      this.#settleTimer = undefined;
      this.#settled = true;
      this.#sync();
    }, settleMs);
  }

  setSurroundings(next: Surroundings): void {
    const now = this.#surroundings;
    if (now.panelOpen === next.panelOpen && now.overlayOpen === next.overlayOpen) return;
    this.#surroundings = { ...next };
    this.#sync();
  }

  // Whether the page is to be shown now.
  wanted(): boolean {
    return pageVisible({
      shown: this.#shown > 0 && this.#concealed === 0,
      panelOpen: this.#surroundings.panelOpen,
      overlayOpen: this.#surroundings.overlayOpen,
      settled: this.#settled,
      area: this.#area,
      selected: this.#state.selected,
    });
  }

  #sync(): void {
    const visible = this.wanted();
    if (visible !== this.#sent) this.#send(visible);
  }

  #send(visible: boolean): void {
    // A failed send is not repeated at once: the next change of the outcome tries again.
    this.#sent = visible;
    this.#sending = this.#d.invoke("web_set_visible", { visible }).then(
      () => undefined,
      (error: unknown) => this.#fail(error),
    );
  }
}
