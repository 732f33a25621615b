// The terminal section's tabs: which tabs are open (in the order the user arranged them),
// which one is selected, which have ended, which run an agent program, the shells offered
// for new tabs, and every change to them. Views read state() and call the methods;
// command failures are shown as error toasts and leave the tabs as they were.
//
// One controller lives per window for the life of the page. The first showing of the
// section after the page started, or after a reset, detaches every output channel left
// from before (a reloaded page leaves the back end sending to channels that are gone) and
// lists the tabs. Signing out and switching Lumivar off reset it (no tabs); switching off
// also ends every tab in the back end. Answers that arrive for the time before a reset are
// dropped.
//
// Tabs run in the back end; a tab leaves the list when it is closed here or when the back
// end announces its end (`lumivar:term-ended`, after a close from anywhere). A tab whose
// program ended stays listed, faded, until it is closed.
//
// Agent tabs are created through the same `create`, given the agent program and its launch
// settings; a sign-in tab made by the back end joins the list through `adopt`. The output
// of attached views can be watched (the agent screens look in it for rejected sign-ins).
import { errorText } from "../../shell/command-error";
import { inOrder, moveBefore } from "../tab-strip/reorder";
import { RunningPoll } from "./running-poll";
import type { ConnectorKind, ShellInfo, TermTab } from "./types";
import { readCreated, readShells, readTabs } from "./types";
import type { WidgetFactory } from "./widget";

export const termEndedEvent = "lumivar:term-ended";
export const loggedOutEvent = "auth:logged_out";
// Window event of the interface (detail: a tab id): show that terminal's newest output.
export const followTerminalEvent = "lumivar:follow-terminal";
export const newTabRows = 24;
export const newTabCols = 80;
export const unreadableCreate = "The new tab's description could not be read.";

export interface TerminalDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  // Listens to a back-end event; returns the unsubscribe.
  subscribe: (event: string, handler: (payload: unknown) => void) => () => void;
  // The origin new tabs get: the mode id, a line feed and the meeting id (empty outside
  // a meeting).
  origin: () => string;
  showError: (text: string) => void;
  showInfo: (text: string) => void;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  log: (line: string, detail?: unknown) => void;
  createWidget: WidgetFactory;
  platform: string;
  // The page's own clipboard, for when the back end cannot copy.
  writeText: (text: string) => Promise<void>;
}

// How an agent tab starts its program: the meeting mode (id and prompt), the Claude model,
// the effort, Claude's auto mode, and whether the chosen agent wins over a chat of another
// agent attached to the folder.
export interface Launch {
  modeId: string | null;
  modePrompt: string;
  claudeModel: string;
  effort: string;
  claudeAuto: boolean;
  preferSelected: boolean;
}

export interface NewTab {
  // The shell's name ("zsh"); null: the default shell.
  shell?: string | null;
  // The folder the tab starts in; null: the home folder (a private tab for an agent).
  cwd?: string | null;
  // The agent program to run; absent: a plain shell.
  connector?: ConnectorKind | null;
  launch?: Launch | null;
}

// Output an attached view received: the tab and the text.
export type OutputWatcher = (id: string, data: string) => void;

export interface TerminalState {
  // The tab list has been read since the page started or the last reset.
  loaded: boolean;
  tabs: readonly TermTab[];
  selected: string | null;
  // Tab id → the agent program running there (null: none); tabs missing run none.
  running: Readonly<Record<string, ConnectorKind | null>>;
  // The shells offered for new tabs; null until read.
  shells: readonly ShellInfo[] | null;
  // Tab creations under way.
  creating: number;
  // Raised when a tab was opened from elsewhere (the file browser) and wants to be seen.
  reveal: number;
}

const initialState: TerminalState = {
  loaded: false,
  tabs: [],
  selected: null,
  running: {},
  shells: null,
  creating: 0,
  reveal: 0,
};

// The listed tabs in the order already shown: known tabs keep their place (with the
// back end's fresh description, and ended once either side says so), new ones follow in
// the back end's order.
export function mergeTabs(shown: readonly TermTab[], listed: readonly TermTab[]): TermTab[] {
  const fresh = new Map(listed.map((tab) => [tab.id, tab]));
  const kept = shown.flatMap((tab) => {
    const next = fresh.get(tab.id);
    if (next === undefined) return [];
    fresh.delete(tab.id);
    return [{ ...next, exited: next.exited || tab.exited }];
  });
  return [...kept, ...fresh.values()];
}

// The tab selected after `id` leaves: the one to its right, else to its left.
export function neighbourOf(tabs: readonly TermTab[], id: string): string | null {
  const at = tabs.findIndex((tab) => tab.id === id);
  if (at < 0) return null;
  return tabs[at + 1]?.id ?? tabs[at - 1]?.id ?? null;
}

export class TerminalController {
  readonly #d: TerminalDeps;
  readonly #listeners = new Set<() => void>();
  readonly #poll: RunningPoll;
  readonly #unsubscribe: (() => void)[];
  #state: TerminalState = initialState;
  // Raised by every reset; answers begun before it are dropped.
  #generation = 0;
  #started: Promise<void> | undefined;
  #shown = 0;
  readonly #watchers = new Set<OutputWatcher>();
  // The last `reveal` a view has acted on.
  #revealSeen = 0;

  constructor(deps: TerminalDeps) {
    this.#d = deps;
    this.#poll = new RunningPoll({
      invoke: (cmd) => deps.invoke(cmd),
      setTimer: deps.setTimer,
      clearTimer: deps.clearTimer,
      onRunning: (running) => this.#set({ running }),
      log: deps.log,
    });
    this.#unsubscribe = [
      deps.subscribe(termEndedEvent, (payload) => {
        if (typeof payload === "string") this.#forget(payload);
      }),
      deps.subscribe(loggedOutEvent, () => this.reset()),
    ];
  }

  get platform(): string {
    return this.#d.platform;
  }

  get deps(): TerminalDeps {
    return this.#d;
  }

  state(): TerminalState {
    return this.#state;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #set(patch: Partial<TerminalState>): void {
    this.#state = { ...this.#state, ...patch };
    for (const listener of [...this.#listeners]) listener();
  }

  #fail(error: unknown): void {
    this.#d.showError(errorText(error) || String(error));
  }

  // ---- start and reset

  // Detaches what earlier pages left attached and lists the tabs, once per reset.
  start(): Promise<void> {
    this.#started ??= this.#begin(this.#generation);
    return this.#started;
  }

  async #begin(generation: number): Promise<void> {
    try {
      await this.#d.invoke("lumivar_term_detach_all");
    } catch (error) {
      this.#d.log("[Lumivar] detaching the earlier views failed", error);
    }
    if (generation !== this.#generation) return;
    await this.refresh();
  }

  // Reads the tab list again.
  async refresh(): Promise<void> {
    const generation = this.#generation;
    let listed: TermTab[];
    try {
      listed = readTabs(await this.#d.invoke("lumivar_term_list"));
    } catch (error) {
      if (generation === this.#generation) {
        this.#set({ loaded: true });
        this.#fail(error);
      }
      return;
    }
    if (generation !== this.#generation) return;
    const tabs = mergeTabs(this.#state.tabs, listed);
    const selected = tabs.some((tab) => tab.id === this.#state.selected) ? this.#state.selected : (tabs[0]?.id ?? null);
    this.#set({ loaded: true, tabs, selected });
  }

  // While the section is shown: started, and the running agents read every 3 s. The
  // disposer ends the showing.
  show(): () => void {
    void this.start();
    this.#shown++;
    this.#poll.start();
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.#shown--;
      if (this.#shown === 0) this.#poll.stop();
    };
  }

  // Signing out or switching Lumivar off: no tabs; the next showing starts again.
  reset(): void {
    this.#generation++;
    this.#started = undefined;
    this.#set({ ...initialState, reveal: this.#state.reveal });
    if (this.#shown > 0) void this.start();
  }

  // Lumivar was switched off: the screen resets and every tab ends.
  switchedOff(): void {
    this.reset();
    this.#d.invoke("lumivar_term_shutdown").catch((error: unknown) => this.#fail(error));
  }

  dispose(): void {
    this.#poll.stop();
    for (const stop of this.#unsubscribe) stop();
  }

  // ---- tabs

  select(id: string): void {
    if (this.#state.selected !== id && this.#state.tabs.some((tab) => tab.id === id)) this.#set({ selected: id });
  }

  reorder(order: readonly string[]): void {
    this.#set({ tabs: inOrder(this.#state.tabs, order) });
  }

  move(id: string, before: string | null): void {
    const ids = this.#state.tabs.map((tab) => tab.id);
    this.reorder(moveBefore(ids, id, before));
  }

  // Opens a tab (a plain shell, or an agent program with its launch) and selects it;
  // answers its id, or undefined when it failed.
  async create(options: NewTab = {}): Promise<string | undefined> {
    const generation = this.#generation;
    this.#set({ creating: this.#state.creating + 1 });
    const connector = options.connector ?? null;
    let answer: unknown;
    try {
      answer = await this.#d.invoke("lumivar_term_create", {
        shell: options.shell ?? null,
        connector: connector === null ? null : { kind: connector },
        cwd: options.cwd ?? null,
        launch: connector === null ? null : (options.launch ?? null),
        origin: this.#d.origin(),
        rows: newTabRows,
        cols: newTabCols,
      });
    } catch (error) {
      if (generation === this.#generation) {
        this.#set({ creating: this.#state.creating - 1 });
        this.#fail(error);
      }
      return undefined;
    }
    if (generation !== this.#generation) return undefined;
    this.#set({ creating: this.#state.creating - 1 });
    const created = readCreated(answer);
    if (created === undefined) {
      this.#d.showError(unreadableCreate);
      void this.refresh();
      return undefined;
    }
    const { tab, notice } = created;
    this.#add(tab);
    if (notice !== null) this.#d.showInfo(notice);
    return tab.id;
  }

  // A tab the back end opened by another command (a sign-in tab), from its answer: listed
  // and selected; answers its id, or undefined when the answer cannot be read.
  adopt(answer: unknown): string | undefined {
    const created = readCreated(answer);
    if (created === undefined) {
      this.#d.showError(unreadableCreate);
      void this.refresh();
      return undefined;
    }
    this.#add(created.tab);
    return created.tab.id;
  }

  #add(tab: TermTab): void {
    const tabs = this.#state.tabs.some((t) => t.id === tab.id) ? this.#state.tabs : [...this.#state.tabs, tab];
    this.#set({ tabs, selected: tab.id, loaded: true });
  }

  // The tab no longer belongs to a meeting (the back end clears its origin too).
  clearOrigin(id: string): void {
    const tabs = this.#state.tabs;
    if (!tabs.some((tab) => tab.id === id && tab.origin !== null)) return;
    this.#set({ tabs: tabs.map((tab) => (tab.id === id ? { ...tab, origin: null } : tab)) });
  }

  // Asks the Lumivar tab to show the terminal section.
  revealSection(): void {
    this.#set({ reveal: this.#state.reveal + 1 });
  }

  // Whether a reveal was asked for since a view last acted on one.
  revealPending(): boolean {
    return this.#state.reveal !== this.#revealSeen;
  }

  // A view showed the terminal section for every reveal asked for so far.
  revealSeen(): void {
    this.#revealSeen = this.#state.reveal;
  }

  // The file browser's "Open in terminal" and terminal names typed in its address bar: a
  // tab in that folder, shown at once.
  async openIn(cwd: string, shell: string | null): Promise<void> {
    await this.start();
    this.revealSection();
    await this.create({ cwd, shell });
  }

  // ---- output

  watchOutput(watcher: OutputWatcher): () => void {
    this.#watchers.add(watcher);
    return () => this.#watchers.delete(watcher);
  }

  // An attached view received output for a tab.
  output(id: string, data: string): void {
    for (const watcher of [...this.#watchers]) watcher(id, data);
  }

  async close(id: string): Promise<void> {
    try {
      await this.#d.invoke("lumivar_term_close", { id });
    } catch (error) {
      this.#fail(error);
      return;
    }
    this.#forget(id);
  }

  // The tab's program ended: it stays, faded, until it is closed.
  markEnded(id: string): void {
    const tabs = this.#state.tabs;
    if (!tabs.some((tab) => tab.id === id && !tab.exited)) return;
    this.#set({ tabs: tabs.map((tab) => (tab.id === id ? { ...tab, exited: true } : tab)) });
  }

  #forget(id: string): void {
    const { tabs, selected, running } = this.#state;
    if (!tabs.some((tab) => tab.id === id)) return;
    const rest = { ...running };
    delete rest[id];
    this.#set({
      tabs: tabs.filter((tab) => tab.id !== id),
      selected: selected === id ? neighbourOf(tabs, id) : selected,
      running: rest,
    });
  }

  // ---- shells

  // Reads the shells offered for new tabs (once; the list does not change while running).
  async loadShells(): Promise<void> {
    if (this.#state.shells !== null && this.#state.shells.length > 0) return;
    try {
      this.#set({ shells: readShells(await this.#d.invoke("lumivar_shells")) });
    } catch (error) {
      this.#fail(error);
    }
  }
}
