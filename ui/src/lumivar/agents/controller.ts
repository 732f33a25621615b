// The agent side of the Lumivar tab: which agent program is chosen and whether it is ready,
// the setup and sign-in that make it ready, the agent's tab for the current mode and
// meeting, sending the meeting to the focused tab, and the end of a meeting's tabs. Views
// read view() and call the methods; the tabs themselves are the terminal controller's.
//
// Statuses of the agents (`lumivar_connectors`) are read once Lumivar is used (a meeting
// runs or the tab was opened), and again every 20,000 ms while the chosen agent needs setup
// and the tab is shown (with `fresh` when the window gains focus). A read that fails keeps
// what was known.
//
// The agent's tab for a mode and meeting: the mode's project folder when it has one (the
// tab of this origin in that folder is reused, and one folder is never created twice at
// once), else the agent's private tab of this origin.
//
// Sends run one at a time; a click during a send asks for one more run after it. The first
// send after a meeting or mode change goes to the mode-folder tab; later ones to the
// selected tab while it runs, else to the agent's tab of this origin, else a new one. A
// send must end within 90,000 ms. Each tab remembers what it was sent, for the count of
// new lines and the transcript rail.
//
// When the meeting changes, tabs of another meeting end once: agent tabs whose program
// ended are closed, the others are asked to end with no grace period (shell tabs that run
// no agent stay, without their origin).
//
// Signing out and switching Lumivar off reset everything here; answers that arrive for the
// time before a reset are dropped.
import type { TranscriptLine } from "../../assist-chat/types";
import type { SpeakerNames } from "../../meeting/presentation";
import { errorText } from "../../shell/command-error";
import type { SettingsStore } from "../../shell/settings-store";
import {
  claudeAutoKey,
  claudeModelKey,
  connectorKey,
  connectorText,
  effortKey,
  isClaudeAutoOn,
  readClaudeModel,
  readConnector,
  readEffort,
} from "../../settings/lumivar-settings";
import type { Launch, TerminalController } from "../terminal/controller";
import { loggedOutEvent, termEndedEvent } from "../terminal/controller";
import type { ConnectorKind } from "../terminal/types";
import { connectorNames } from "../terminal/types";
import type { ConnectorStatus, SignInMethod, SignInNotes, Statuses } from "./connectors";
import { isReady, readStatuses, usesKey } from "./connectors";
import type { MeetingMode } from "./mode";
import { modeKey } from "./mode";
import { rejectionReason } from "./screen-text";
import { isTabGone, sendErrorText, sendTooLongText } from "./send-errors";
import type { SignInOutcome } from "./sign-in";
import { SignInRun } from "./sign-in";
import { agentTabFor, anyAgentTab, folderKey, meetingEndSteps } from "./tab-match";
import type { RailRow, SendLine, SentMemory } from "./transcript";
import { emptyMemory, newLineCount, railRows, remembered, sendLines } from "./transcript";

export const contextResetEvent = "lumivar:context-reset";
// The actions of the sign-in toasts, heard from whichever window shows the toast.
export const signInCancelEvent = "lumivar:sign-in-cancel";
export const signInRetryEvent = "lumivar:sign-in-retry";

export const showRailKey = "lumivar_show_rail";
export const trustHintKey = "lumivar_trust_hint_seen";
export const useScreenKey = "use_screen_on_send";

export const setupRefreshMs = 20_000;
export const sendLimitMs = 90_000;
export const permissionCheckMs = 1500;
export const rejectionEveryMs = 30_000;
// Raw output kept per tab for the rejection check, comfortably more than the 400
// characters looked at once escape sequences are gone.
const outputKept = 4000;

export const unreadableAgentNotice =
  "Your saved agent couldn't be used, so Lumivar switched to Claude Code. Change it with the agent button.";
export const missingFolderNotice = "Mode folder not found; using your home folder.";
export const trustHint = "If Claude asks to trust this folder, answer Yes in its tab.";
export const screenNotCaptured = "Screen not captured; sent without it.";
export const screenNotAllowed = "Screen not sent: allow Screen Recording for Brisvale.";
export const permissionTimedOut = "permission check timed out";

export type ToastKind = "success" | "info" | "error";

export interface ToastAction {
  label: string;
  // The event the action sends when the toast shows in another window.
  event: string;
  run: () => void;
}

export interface MeetingSource {
  // The running meeting's id; null outside a meeting.
  id: () => string | null;
  lines: () => readonly TranscriptLine[];
  names: SpeakerNames;
  subscribe: (listener: () => void) => () => void;
}

export interface AgentsDeps {
  invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  subscribe: (event: string, handler: (payload: unknown) => void) => () => void;
  terminal: TerminalController;
  store: SettingsStore;
  lumivarOn: () => boolean;
  meeting: MeetingSource;
  mode: () => MeetingMode;
  toast: (kind: ToastKind, text: string, action?: ToastAction) => void;
  // Opens the assist panel's Lumivar tab on its terminal section.
  openTerminal: () => void;
  // Scrolls a tab's terminal to its newest output.
  follow: (id: string) => void;
  onWindowFocus: (listener: () => void) => () => void;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  now: () => number;
  // The application log, for timing lines.
  devLog: (line: string) => void;
  log: (line: string, detail?: unknown) => void;
  platform: string;
  copyText: (text: string) => Promise<void>;
}

export interface AgentsView {
  chosen: ConnectorKind;
  // The agents' statuses; null until first read.
  statuses: Statuses | null;
  // A read of the statuses is under way.
  checking: boolean;
  // "Check again" is under way.
  rechecking: boolean;
  notes: SignInNotes;
  setupNeeded: boolean;
  // The agent being signed in to, while a sign-in runs.
  signingIn: ConnectorKind | null;
  savingKey: boolean;
  sending: boolean;
  meetingRunning: boolean;
  // Spoken lines not yet sent to the selected tab.
  newLines: number;
  // What the selected tab has been sent.
  memory: SentMemory;
}

interface Folder {
  path: string | null;
  missing: boolean;
}

interface OpenOptions {
  kind?: ConnectorKind;
  preferSelected?: boolean;
  // Never reuse an open tab.
  fresh?: boolean;
  // The mode's folder, when already asked for.
  folder?: Folder;
}

class Cancelled extends Error {}

function withLimit<T>(
  deps: Pick<AgentsDeps, "setTimer" | "clearTimer">,
  work: Promise<T>,
  ms: number,
  text: string,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = deps.setTimer(() => reject(new Error(text)), ms);
    work.then(
      (value) => {
        deps.clearTimer(timer);
        resolve(value);
      },
      (error: unknown) => {
        deps.clearTimer(timer);
        reject(error instanceof Error ? error : new Error(errorText(error) || String(error)));
      },
    );
  });
}

const textOf = (error: unknown): string => (error instanceof Error ? error.message : errorText(error) || String(error));

export class AgentsController {
  readonly #d: AgentsDeps;
  readonly #listeners = new Set<() => void>();
  readonly #stops: (() => void)[] = [];
  #view: AgentsView;
  #generation = 0;

  #statuses: Statuses | null = null;
  #reading: Promise<void> | undefined;
  #rechecking = false;
  #trusted = new Set<ConnectorKind>();
  #rejected = new Set<ConnectorKind>();
  #signIn: SignInRun | undefined;
  // The last sign-in that did not finish, for "Try again".
  #retry: { kind: ConnectorKind; method: SignInMethod; tab: string | undefined } | undefined;
  #savingKey = false;

  readonly #memory = new Map<string, SentMemory>();
  #sending = false;
  #queued = false;
  // The meeting and mode of the last send.
  #sentContext: string | undefined;

  #meetingId: string | null = null;
  readonly #autoOpened = new Set<string>();
  readonly #ended = new Set<string>();
  readonly #creating = new Map<string, Promise<string | undefined>>();

  readonly #output = new Map<string, string>();
  readonly #rejectedAt = new Map<string, number>();

  #panels = 0;
  // The first listing after the page started or the last reset, with the chosen agent's
  // tab selected after it.
  #starting: Promise<void> | undefined;
  #pollTimer: unknown = undefined;
  #unreadableShown = false;
  // Screen recording was asked for once in this run of the interface.
  #screenAsked = false;

  constructor(deps: AgentsDeps) {
    this.#d = deps;
    this.#view = this.#compute();
    const { terminal } = deps;
    this.#stops.push(
      terminal.subscribe(() => this.#changed()),
      deps.meeting.subscribe(() => this.#meetingChanged()),
      deps.store.onKeyChange(connectorKey, () => this.#changed()),
      deps.subscribe(contextResetEvent, (payload) => {
        if (typeof payload === "string" && this.#memory.delete(payload)) this.#changed();
      }),
      deps.subscribe(termEndedEvent, (payload) => {
        if (typeof payload !== "string") return;
        this.#output.delete(payload);
        if (this.#memory.delete(payload)) this.#changed();
      }),
      deps.subscribe(loggedOutEvent, () => this.reset()),
      deps.subscribe(signInCancelEvent, () => this.cancelSignIn()),
      deps.subscribe(signInRetryEvent, () => this.retrySignIn()),
      terminal.watchOutput((id, data) => this.#watch(id, data)),
      deps.onWindowFocus(() => {
        if (this.#polling()) void this.refresh(true);
      }),
    );
    this.#meetingId = deps.meeting.id();
  }

  view(): AgentsView {
    return this.#view;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  dispose(): void {
    this.#stopPoll();
    this.#signIn?.cancel();
    for (const stop of this.#stops.splice(0)) stop();
  }

  // ---- view

  #chosen(): ConnectorKind {
    const stored = readConnector(this.#d.store.get(connectorKey));
    if (stored.unreadable && !this.#unreadableShown && this.#d.lumivarOn()) {
      this.#unreadableShown = true;
      this.#d.store.set(connectorKey, connectorText(stored.kind));
      this.#d.toast("info", unreadableAgentNotice);
    }
    return stored.kind;
  }

  #notes(): SignInNotes {
    return { trusted: this.#trusted, rejected: this.#rejected };
  }

  #ready(kind: ConnectorKind): boolean {
    return isReady(this.#statuses?.[kind], this.#notes());
  }

  #compute(): AgentsView {
    const chosen = this.#chosen();
    const selected = this.#d.terminal.state().selected;
    const memory = (selected === null ? undefined : this.#memory.get(selected)) ?? emptyMemory;
    const meetingId = this.#d.meeting.id();
    return {
      chosen,
      statuses: this.#statuses,
      checking: this.#reading !== undefined,
      rechecking: this.#rechecking,
      notes: { trusted: new Set(this.#trusted), rejected: new Set(this.#rejected) },
      setupNeeded: !this.#ready(chosen),
      signingIn: this.#signIn?.kind ?? null,
      savingKey: this.#savingKey,
      sending: this.#sending,
      meetingRunning: meetingId !== null,
      newLines: meetingId === null ? 0 : newLineCount(this.#lines(), memory),
      memory,
    };
  }

  #changed(): void {
    this.#view = this.#compute();
    this.#syncPoll();
    for (const listener of [...this.#listeners]) listener();
  }

  // The transcript rail's rows, marked for the selected tab.
  railRows(): RailRow[] {
    return railRows(this.#d.meeting.lines(), this.#d.meeting.names, this.#view.memory);
  }

  #lines(): SendLine[] {
    return sendLines(this.#d.meeting.lines(), this.#d.meeting.names);
  }

  // ---- showing and resets

  // While the Lumivar tab is shown: the statuses are read, and refreshed while setup is
  // needed. The disposer ends the showing.
  panelShown(): () => void {
    this.#panels++;
    void this.#start();
    if (this.#statuses === null) void this.refresh(false);
    this.#syncPoll();
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.#panels--;
      this.#syncPoll();
    };
  }

  // Lumivar was switched on: the tabs are listed again and the chosen agent's tab selected.
  switchedOn(): void {
    this.reset();
    if (this.#panels > 0 || this.#d.meeting.id() !== null) {
      void this.#start();
      void this.refresh(false);
    }
  }

  reset(): void {
    this.#generation++;
    const run = this.#signIn;
    this.#signIn = undefined;
    run?.cancel();
    this.#retry = undefined;
    this.#statuses = null;
    this.#reading = undefined;
    this.#rechecking = false;
    this.#trusted = new Set();
    this.#rejected = new Set();
    this.#savingKey = false;
    this.#memory.clear();
    this.#sending = false;
    this.#queued = false;
    this.#sentContext = undefined;
    this.#ended.clear();
    this.#creating.clear();
    this.#output.clear();
    this.#rejectedAt.clear();
    this.#starting = undefined;
    this.#stopPoll();
    this.#changed();
  }

  #start(): Promise<void> {
    if (this.#starting === undefined) {
      const generation = this.#generation;
      this.#starting = this.#d.terminal.start().then(() => {
        if (generation === this.#generation) this.#selectChosenTab();
      });
    }
    return this.#starting;
  }

  #selectChosenTab(): void {
    const kind = this.#chosen();
    const { tabs, selected } = this.#d.terminal.state();
    const current = tabs.find((tab) => tab.id === selected);
    if (current?.agent?.kind === kind) return;
    const tab = tabs.find((t) => t.agent?.kind === kind && !t.exited);
    if (tab !== undefined) this.#d.terminal.select(tab.id);
  }

  // ---- statuses

  // Reads the agents' statuses (`fresh`: the login shell's PATH is read again first). A read
  // under way is joined.
  refresh(fresh: boolean): Promise<void> {
    if (this.#reading !== undefined) return this.#reading;
    const generation = this.#generation;
    const reading = this.#d.invoke("lumivar_connectors", { fresh }).then(
      (answer) => {
        if (generation !== this.#generation) return;
        this.#statuses = { ...(this.#statuses ?? {}), ...readStatuses(answer) };
      },
      (error: unknown) => {
        if (generation !== this.#generation) return;
        this.#statuses ??= {};
        this.#d.log("[Lumivar] the agents' statuses could not be read", error);
      },
    );
    this.#reading = reading.then(() => {
      if (generation !== this.#generation) return;
      this.#reading = undefined;
      this.#changed();
    });
    this.#changed();
    return this.#reading;
  }

  // "Check again" on the setup screen.
  async recheck(): Promise<void> {
    this.#rechecking = true;
    this.#changed();
    const generation = this.#generation;
    await this.#reading;
    await this.refresh(true);
    if (generation !== this.#generation) return;
    this.#rechecking = false;
    this.#changed();
  }

  async #statusesKnown(): Promise<void> {
    if (this.#statuses === null || this.#reading !== undefined) await this.refresh(false);
  }

  #polling(): boolean {
    return this.#d.lumivarOn() && this.#panels > 0 && this.#signIn === undefined && this.#view.setupNeeded;
  }

  #syncPoll(): void {
    if (!this.#polling()) {
      this.#stopPoll();
      return;
    }
    if (this.#pollTimer !== undefined) return;
    this.#pollTimer = this.#d.setTimer(() => {
      this.#pollTimer = undefined;
      void this.refresh(false).then(() => this.#syncPoll());
    }, setupRefreshMs);
  }

  #stopPoll(): void {
    if (this.#pollTimer === undefined) return;
    this.#d.clearTimer(this.#pollTimer);
    this.#pollTimer = undefined;
  }

  // ---- choosing

  choose(kind: ConnectorKind): void {
    this.#d.store.set(connectorKey, connectorText(kind));
    this.#changed();
    if (this.#ready(kind)) void this.openAgentTab({ kind, preferSelected: true });
  }

  // "Use anyway": the user says the agent is signed in some other way.
  useAnyway(kind: ConnectorKind): void {
    this.#trusted.add(kind);
    this.choose(kind);
  }

  async copyText(text: string): Promise<boolean> {
    try {
      await this.#d.copyText(text);
      return true;
    } catch (error) {
      this.#d.toast("error", textOf(error));
      return false;
    }
  }

  // ---- the agent's tab

  async #modeFolder(modeId: string): Promise<Folder> {
    try {
      const answer = (await this.#d.invoke("lumivar_mode_folder", { modeId })) as Record<string, unknown> | null;
      const path = typeof answer?.path === "string" && answer.path !== "" ? answer.path : null;
      const missing = typeof answer?.missing === "string" && answer.missing !== "";
      return { path, missing: path === null && missing };
    } catch (error) {
      this.#d.log("[Lumivar] the mode's folder could not be read", error);
      return { path: null, missing: false };
    }
  }

  #launch(mode: MeetingMode, preferSelected: boolean): Launch {
    const { store } = this.#d;
    return {
      modeId: mode.modeId,
      modePrompt: mode.modePrompt,
      claudeModel: readClaudeModel(store.get(claudeModelKey)),
      effort: readEffort(store.get(effortKey)),
      claudeAuto: isClaudeAutoOn(store.get(claudeAutoKey)),
      preferSelected,
    };
  }

  // Selects (or creates) the agent's tab for the current mode and meeting; answers its id,
  // or undefined when none could be opened (the failure has been shown).
  async openAgentTab(options: OpenOptions = {}): Promise<string | undefined> {
    const generation = this.#generation;
    const { terminal, platform } = this.#d;
    const kind = options.kind ?? this.#chosen();
    await this.#start();
    const mode = this.#d.mode();
    const folder = options.folder ?? (await this.#modeFolder(mode.modeId));
    if (generation !== this.#generation) return undefined;
    if (folder.missing) this.#d.toast("info", missingFolderNotice);
    const origin = terminal.deps.origin();
    if (options.fresh !== true) {
      const open = agentTabFor(terminal.state().tabs, kind, origin, folder.path, platform);
      if (open !== undefined) {
        terminal.select(open.id);
        return open.id;
      }
    }
    const key = `${kind}\n${origin}\n${folder.path === null ? "" : folderKey(folder.path, platform)}`;
    const running = this.#creating.get(key);
    if (running !== undefined) return running;
    const creation = this.#create(kind, folder.path, this.#launch(mode, options.preferSelected === true));
    this.#creating.set(key, creation);
    try {
      return await creation;
    } finally {
      if (this.#creating.get(key) === creation) this.#creating.delete(key);
    }
  }

  async #create(kind: ConnectorKind, cwd: string | null, launch: Launch): Promise<string | undefined> {
    const id = await this.#d.terminal.create({ connector: kind, cwd, launch });
    if (id !== undefined && kind === "claude" && this.#d.store.get(trustHintKey) !== "true") {
      this.#d.store.set(trustHintKey, "true");
      this.#d.toast("info", trustHint);
    }
    return id;
  }

  // ---- the meeting

  #meetingChanged(): void {
    const id = this.#d.meeting.id();
    if (id !== this.#meetingId) {
      this.#meetingId = id;
      if (this.#d.lumivarOn()) {
        this.#endOtherMeetings(id);
        if (id !== null) void this.#meetingStarted(id);
      }
    }
    this.#changed();
  }

  #endOtherMeetings(meetingId: string | null): void {
    const { terminal, invoke } = this.#d;
    if (!terminal.state().loaded) return;
    for (const step of meetingEndSteps(terminal.state().tabs, meetingId, this.#ended)) {
      this.#ended.add(step.id);
      if (step.clearOrigin) terminal.clearOrigin(step.id);
      if (step.step === "close") void terminal.close(step.id);
      else
        invoke("lumivar_term_end", { id: step.id, graceMs: 0 }).catch((error: unknown) =>
          this.#d.log(`[Lumivar] ending ${step.id} at the meeting's end failed`, error),
        );
    }
  }

  // A meeting started: the statuses are read, and the chosen agent's tab opens by itself
  // in the mode's folder, once per meeting, when the mode has one and the agent is ready.
  async #meetingStarted(meetingId: string): Promise<void> {
    const generation = this.#generation;
    await this.#start();
    await this.#statusesKnown();
    if (generation !== this.#generation || this.#d.meeting.id() !== meetingId) return;
    if (this.#autoOpened.has(meetingId)) return;
    this.#autoOpened.add(meetingId);
    const kind = this.#chosen();
    if (!this.#ready(kind)) return;
    const folder = await this.#modeFolder(this.#d.mode().modeId);
    if (generation !== this.#generation || this.#d.meeting.id() !== meetingId || folder.path === null) return;
    await this.openAgentTab({ kind, folder });
  }

  // ---- sending

  // The Send button: runs a send now, or once more after the one under way.
  send(): void {
    if (this.#sending) {
      this.#queued = true;
      return;
    }
    void this.#sends();
  }

  async #sends(): Promise<void> {
    const generation = this.#generation;
    this.#sending = true;
    this.#changed();
    do {
      this.#queued = false;
      await this.#limitedSend(generation);
    } while (this.#queued && generation === this.#generation);
    if (generation !== this.#generation) return;
    this.#sending = false;
    this.#changed();
  }

  async #limitedSend(generation: number): Promise<void> {
    const run = { over: false };
    try {
      await withLimit(this.#d, this.#sendOnce(generation, run), sendLimitMs, sendTooLongText);
    } catch (error) {
      run.over = true;
      if (error instanceof Cancelled || generation !== this.#generation) return;
      this.#d.toast("error", sendErrorText(textOf(error)));
    }
  }

  #timing(step: string, since: number): void {
    this.#d.devLog(`[LumivarTiming] ui.${step} ms=${Math.max(0, Math.round(this.#d.now() - since))}`);
  }

  async #sendOnce(generation: number, run: { over: boolean }): Promise<void> {
    const d = this.#d;
    const clicked = d.now();
    const check = () => {
      if (run.over || generation !== this.#generation) throw new Cancelled();
    };
    this.#timing("click", clicked);
    d.openTerminal();
    await this.#start();
    await this.#statusesKnown();
    check();
    const kind = this.#chosen();
    if (!this.#ready(kind)) return;
    this.#timing("agent_checked", clicked);
    const mode = d.mode();
    const meetingId = d.meeting.id();
    const context = `${meetingId ?? ""}\n${modeKey(mode)}`;
    let termId = await this.#target(kind, context);
    check();
    if (termId === undefined) return;
    this.#timing("tab_ready", clicked);
    const wanted = d.store.get(useScreenKey) === "true";
    const access = wanted ? await this.#screenAccess() : undefined;
    check();
    const lines = this.#lines();
    const { store } = d;
    const request = (id: string) => ({
      termId: id,
      connector: { kind },
      claudeModel: readClaudeModel(store.get(claudeModelKey)),
      effort: readEffort(store.get(effortKey)),
      claudeAuto: isClaudeAutoOn(store.get(claudeAutoKey)),
      meetingId,
      modeId: mode.modeId,
      modePrompt: mode.modePrompt,
      withScreen: wanted && access !== false,
      transcript: lines,
    });
    let reply: unknown;
    try {
      reply = await d.invoke("lumivar_send", { request: request(termId) });
    } catch (error) {
      check();
      if (!isTabGone(textOf(error))) throw error;
      termId = await this.openAgentTab({ kind, fresh: true });
      check();
      if (termId === undefined) return;
      reply = await d.invoke("lumivar_send", { request: request(termId) });
    }
    check();
    const answer = (reply ?? {}) as { termId?: unknown; attached?: unknown };
    const received = typeof answer.termId === "string" && answer.termId !== "" ? answer.termId : termId;
    d.terminal.select(received);
    d.follow(received);
    this.#memory.set(received, remembered(this.#memory.get(received) ?? emptyMemory, lines, d.now()));
    this.#sentContext = context;
    this.#changed();
    if (wanted && answer.attached !== true) d.toast("info", access === false ? screenNotAllowed : screenNotCaptured);
    this.#timing("sent", clicked);
  }

  // The tab a send goes to.
  async #target(kind: ConnectorKind, context: string): Promise<string | undefined> {
    if (context !== this.#sentContext) return this.openAgentTab({ kind });
    const { terminal } = this.#d;
    const { tabs, selected } = terminal.state();
    const current = tabs.find((tab) => tab.id === selected && !tab.exited);
    if (current !== undefined) return current.id;
    const open = anyAgentTab(tabs, kind, terminal.deps.origin());
    if (open !== undefined) {
      terminal.select(open.id);
      return open.id;
    }
    return this.openAgentTab({ kind, fresh: true });
  }

  // Whether the screen may be recorded: always outside macOS; on macOS the permission's
  // state, asked for once per run of the interface when missing. Undefined when the check
  // did not answer in time.
  async #screenAccess(): Promise<boolean | undefined> {
    const d = this.#d;
    if (d.platform !== "macos") return true;
    let states: unknown;
    try {
      states = await withLimit(d, d.invoke("get_permissions_status"), permissionCheckMs, permissionTimedOut);
    } catch (error) {
      d.log("[Lumivar] the screen recording permission could not be checked", textOf(error));
      return undefined;
    }
    const entry = Array.isArray(states)
      ? (states as unknown[]).find((item) => (item as { id?: unknown } | null)?.id === "screen_recording")
      : undefined;
    if ((entry as { state?: unknown } | undefined)?.state === "granted") return true;
    if (!this.#screenAsked) {
      this.#screenAsked = true;
      d.invoke("request_permission", { id: "screen_recording" }).catch((error: unknown) =>
        d.log("[Lumivar] asking for screen recording failed", error),
      );
    }
    return false;
  }

  // ---- sign-in

  signIn(kind: ConnectorKind, method: SignInMethod): void {
    const earlier = this.#signIn;
    this.#signIn = undefined;
    earlier?.cancel();
    if (earlier?.tab !== undefined && earlier.kind !== "pi") void this.#d.terminal.close(earlier.tab);
    const d = this.#d;
    const generation = this.#generation;
    const run = new SignInRun(
      {
        invoke: d.invoke,
        setTimer: d.setTimer,
        clearTimer: d.clearTimer,
        now: d.now,
        ownTab: () => this.openAgentTab({ kind, preferSelected: true }),
        adopt: (answer) => d.terminal.adopt(answer),
        explain: (text) =>
          d.toast("info", text, { label: "Cancel", event: signInCancelEvent, run: () => this.cancelSignIn() }),
        log: d.log,
      },
      kind,
      method,
      this.#statuses?.[kind],
      this.#rejected.has(kind),
    );
    this.#signIn = run;
    this.#retry = undefined;
    d.openTerminal();
    this.#changed();
    void run.outcome.then((outcome) => {
      if (generation !== this.#generation || this.#signIn !== run) return;
      this.#signIn = undefined;
      void this.#signInEnded(run, outcome);
    });
    void run.start();
  }

  cancelSignIn(): void {
    this.#signIn?.cancel();
  }

  retrySignIn(): void {
    const retry = this.#retry;
    if (retry === undefined) return;
    this.#retry = undefined;
    if (retry.tab !== undefined && retry.kind !== "pi") void this.#d.terminal.close(retry.tab);
    this.signIn(retry.kind, retry.method);
  }

  async #signInEnded(run: SignInRun, outcome: SignInOutcome): Promise<void> {
    const d = this.#d;
    const tryAgain = { label: "Try again", event: signInRetryEvent, run: () => this.retrySignIn() };
    switch (outcome.kind) {
      case "connected":
        await this.#connected(run.kind, outcome.status, run.tab);
        return;
      case "cancelled":
        if (run.tab !== undefined && run.kind !== "pi") void d.terminal.close(run.tab);
        d.toast("info", outcome.text);
        break;
      case "unfinished":
      case "timedOut":
        this.#retry = { kind: run.kind, method: run.method, tab: run.tab };
        d.toast("error", outcome.text, tryAgain);
        break;
      case "failed":
        if (outcome.text !== "") d.toast("error", outcome.text);
        break;
    }
    this.#changed();
  }

  // The agent is signed in: its sign-in tab and, when it was rejected, its old tabs close,
  // it becomes the chosen agent and its tab opens.
  async #connected(kind: ConnectorKind, status: ConnectorStatus | undefined, signInTab: string | undefined) {
    const d = this.#d;
    const wasRejected = this.#rejected.has(kind) || this.#statuses?.[kind]?.signIn === "keyRejected";
    if (status !== undefined) this.#statuses = { ...(this.#statuses ?? {}), [kind]: status };
    this.#rejected.delete(kind);
    d.toast("success", `${connectorNames[kind]} connected.`);
    const closing = d.terminal
      .state()
      .tabs.filter((tab) => tab.id === signInTab || (wasRejected && tab.agent?.kind === kind))
      .map((tab) => d.terminal.close(tab.id));
    await Promise.all(closing);
    d.store.set(connectorKey, connectorText(kind));
    this.#changed();
    await this.openAgentTab({ kind, preferSelected: true });
  }

  // "Save key": hands a provider key to the agent, which checks and keeps it.
  async saveApiKey(kind: ConnectorKind, key: string): Promise<boolean> {
    const d = this.#d;
    const generation = this.#generation;
    this.#savingKey = true;
    this.#changed();
    try {
      await d.invoke("lumivar_save_api_key", { connector: { kind }, key });
    } catch (error) {
      if (generation === this.#generation) {
        this.#savingKey = false;
        this.#changed();
        d.toast("error", textOf(error));
      }
      return false;
    }
    if (generation !== this.#generation) return false;
    this.#savingKey = false;
    this.#rejected.delete(kind);
    this.#trusted.add(kind);
    const closing = d.terminal
      .state()
      .tabs.filter((tab) => tab.agent?.kind === kind)
      .map((tab) => d.terminal.close(tab.id));
    await Promise.all(closing);
    d.store.set(connectorKey, connectorText(kind));
    this.#changed();
    void this.refresh(false);
    d.toast("success", `${connectorNames[kind]} connected.`);
    await this.openAgentTab({ kind, preferSelected: true });
    return true;
  }

  // ---- rejected sign-ins seen in a tab

  #watch(id: string, data: string): void {
    if (id === this.#signIn?.tab) return;
    const { terminal } = this.#d;
    const tab = terminal.state().tabs.find((t) => t.id === id);
    const kind = tab?.agent?.kind ?? terminal.state().running[id] ?? undefined;
    if (kind === undefined || kind === null) return;
    const output = ((this.#output.get(id) ?? "") + data).slice(-outputKept);
    this.#output.set(id, output);
    const reason = rejectionReason(output, usesKey(this.#statuses?.[kind]));
    if (reason === undefined) return;
    const now = this.#d.now();
    const last = this.#rejectedAt.get(id);
    if (last !== undefined && now - last < rejectionEveryMs) return;
    this.#rejectedAt.set(id, now);
    this.#rejected.add(kind);
    this.#trusted.delete(kind);
    this.#d.toast("error", `${connectorNames[kind]}: ${reason}. Sign in again.`);
    if (kind === this.#chosen()) this.#d.openTerminal();
    this.#changed();
  }
}
