// The development replay harness: replays a recorded meeting into a live meeting of the
// main window and fires assistant actions at chosen points, so that answers and summaries
// can be compared between versions. It does nothing unless the back end hands out a
// configuration (`dev_replay_config`, development builds only), writes its results through
// `dev_replay_write_results` and logs every step with "[Replay] ". It never shows anything
// to the user: every failure is logged or ignored.
//
// Every window runs the mode and folder set-up; the main window also waits for a meeting to
// become live (the main replay, or an armed summary run) and polls the configuration for
// summary runs. What it needs of the meeting and the chat comes through `links`: the
// transcript sink, the action runner and the meeting probe, each absent until registered.
import {
  clockText,
  readReplayConfig,
  recordedLines,
  type ReplayConfig,
  type ReplayLine,
  type ReplayTrigger,
  type SummaryRun,
} from "./config";

export const logPrefix = "[Replay] ";
export const mainReadyEvent = "brisvale-replay-main-ready";
export const doneEvent = "brisvale-replay-done";
export const toggleMeetingEvent = "toggle-system-audio";
export const meetingStateEvent = "meeting-state-changed";
export const meetingEndedText = "MEETING_ENDED";
export const scratchModePrompt = "Scratch mode for directory-sync checks.";

const lineGapMs = 15;
const sinkTries = 100;
const sinkTryMs = 100;
const dirSyncTries = 20;
const dirSyncRetryMs = 1000;
const wakeTries = 30;
const wakeEveryMs = 2000;
const startAfterMs = 5000;
const retryStartAfterMs = 10_000;
const pollEveryMs = 2000;
const runStartGuardMs = 30_000;
const runLineSpacingMs = 4000;
const runFedWaitMs = 2500;
const runTriggerGapMs = 2000;

export interface ActionRequest {
  action: string;
  text?: string;
  atMs?: number;
  screen?: boolean;
  // Asked outside a meeting (a summary run without one).
  chat?: boolean;
}

export interface ActionAnswer {
  instruction: string;
  answer: string;
}

export interface Attendee {
  email: string;
  name: string;
  responseStatus: string;
}

export interface ReplayLinks {
  transcriptSink(): ((text: string, timestamp: number) => void) | undefined;
  // Rejects with meetingEndedText when no meeting is live.
  actionRunner(): ((request: ActionRequest) => Promise<ActionAnswer>) | undefined;
  meetingProbe(): boolean | undefined;
  handRoster(attendees: Attendee[]): void;
}

export interface ReplayDeps {
  label: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  emit(event: string, payload: unknown): Promise<void>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  devLog(line: string): void;
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(timer: unknown): void;
  // Timers of a worker, which keep their pace while the window is in the background.
  workerTimeout(callback: () => void, ms: number): () => void;
  workerInterval(callback: () => void, ms: number): () => void;
  store: { get(key: string): string | null; set(key: string, value: string): void };
  modeKey: string;
  links: ReplayLinks;
  windows: {
    showSelf(): Promise<void>;
    focusSelf(): Promise<void>;
    wakeMain(): Promise<void>;
    raiseSummary(): Promise<void>;
  };
  page: { dispatchDone(): void; onDone(listener: () => void): () => void };
}

interface MainResult {
  at: string;
  afterLines?: number;
  action: string;
  typed?: string;
  lastLines: string[];
  instruction: string;
  answer: string;
  totalMs: number;
}

const errorText = (e: unknown) => (typeof e === "string" ? e : String(e));
const json = (value: unknown) => JSON.stringify(value, null, 2);

export class ReplayHarness {
  readonly #d: ReplayDeps;
  #config: ReplayConfig | undefined;
  #stops: (() => void)[] = [];
  #dirSyncStarted = false;
  #modeSelected = false;
  #previousMode: string | null = null;
  #mainReplayRan = false;
  #replaying = false;
  #progress: { n: number; total: number } | undefined;
  #pendingRun: SummaryRun | undefined;
  #runsDone = new Set<string>();
  #runStartedAt = new Map<string, number>();
  #lastDetectable: boolean | undefined;
  #lastRaise: number | undefined;
  #polling = false;
  #live = false;

  constructor(deps: ReplayDeps) {
    this.#d = deps;
  }

  get isMain(): boolean {
    return this.#d.label === "main";
  }

  // "n/total" while a replay fires its triggers.
  progress(): string | undefined {
    return this.#progress === undefined ? undefined : `${this.#progress.n}/${this.#progress.total}`;
  }

  log(line: string): void {
    this.#d.devLog(logPrefix + line);
  }

  // Reads the configuration and starts what it asks for; nothing without one.
  async start(): Promise<void> {
    this.#config = await this.#readConfig();
    const config = this.#config;
    if (config === undefined) return;
    this.log(`harness on window=${this.#d.label}`);
    if (config.dirSync !== undefined && !this.#dirSyncStarted) {
      this.#dirSyncStarted = true;
      void this.#dirSync(config.dirSync);
    }
    if (config.modeId !== undefined) await this.#selectMode(config.modeId);
    if (!this.isMain) return;
    this.#lastDetectable = config.detectable;
    this.#lastRaise = config.raiseSummary;
    this.#stops.push(
      this.#d.listen(meetingStateEvent, (payload) => {
        const live = (payload as { live?: unknown } | null)?.live === true;
        const became = live && !this.#live;
        this.#live = live;
        if (became) void this.onMeetingLive();
      }),
    );
    if (config.summaryRuns.length > 0) this.#stops.push(this.#d.workerInterval(() => void this.tick(), pollEveryMs));
  }

  stop(): void {
    for (const stop of this.#stops.splice(0)) stop();
  }

  async #readConfig(): Promise<ReplayConfig | undefined> {
    try {
      return readReplayConfig(await this.#d.invoke("dev_replay_config"));
    } catch {
      return undefined;
    }
  }

  #sleep(ms: number): Promise<void> {
    return new Promise((resolve) => this.#d.setTimeout(resolve, ms));
  }

  async #write(value: unknown): Promise<void> {
    try {
      await this.#d.invoke("dev_replay_write_results", { json: json(value) });
    } catch (e) {
      this.log(`writing the results failed: ${errorText(e)}`);
    }
  }

  #startMeeting(): void {
    void this.#d.emit(toggleMeetingEvent, {}).catch(() => {});
  }

  // ---- folders ----

  async #dirSync(sync: NonNullable<ReplayConfig["dirSync"]>): Promise<void> {
    for (let attempt = 1; attempt <= dirSyncTries; attempt++) {
      try {
        await this.#syncFolders(sync);
        return;
      } catch (e) {
        const text = errorText(e);
        if (!text.includes("not initialized")) {
          this.log(`dirSync failed: ${text}`);
          return;
        }
        if (attempt < dirSyncTries) await this.#sleep(dirSyncRetryMs);
      }
    }
    this.log("dirSync failed: database never initialized");
  }

  async #syncFolders(sync: NonNullable<ReplayConfig["dirSync"]>): Promise<void> {
    const modes = readModes(await this.#d.invoke("db_get_all_custom_modes"));
    let mode = modes.find((m) => m.name === sync.name);
    if (sync.teardown) {
      if (mode !== undefined) {
        for (const folder of readFolders(await this.#d.invoke("list_mode_directories", { modeId: mode.id }))) {
          await this.#d.invoke("disconnect_mode_directory", { directoryId: folder.id });
        }
        const kept = modes.filter((m) => m.id !== mode?.id);
        await this.#d.invoke("db_save_custom_modes", { modes: kept });
        void this.#d.emit("modes:changed", null).catch(() => {});
      }
      await this.#write({ torndown: sync.name });
      return;
    }
    if (mode === undefined) {
      const now = this.#d.now();
      mode = { id: `custom_${now}`, name: sync.name, prompt: scratchModePrompt, createdAt: now };
      await this.#d.invoke("db_save_custom_modes", { modes: [...modes, mode] });
      void this.#d.emit("modes:changed", null).catch(() => {});
    }
    const connected = new Set(
      readFolders(await this.#d.invoke("list_mode_directories", { modeId: mode.id })).map((f) => f.dirPath),
    );
    for (const path of sync.paths) {
      if (!connected.has(path)) await this.#d.invoke("connect_directory", { modeId: mode.id, dirPath: path });
    }
    const directories = await this.#d.invoke("list_mode_directories", { modeId: mode.id });
    await this.#write({ modeId: mode.id, directories });
  }

  // ---- mode selection and the meeting's start ----

  async #selectMode(modeId: string): Promise<void> {
    if (this.#modeSelected) return;
    let modes: { id: string }[] = [];
    try {
      modes = readModes(await this.#d.invoke("db_get_all_custom_modes"));
    } catch (e) {
      this.log(`reading the modes failed: ${errorText(e)}`);
    }
    if (!modes.some((m) => m.id === modeId)) return;
    this.#modeSelected = true;
    this.#previousMode = this.#d.store.get(this.#d.modeKey);
    this.#d.store.set(this.#d.modeKey, modeId);
    this.log(`mode selected=${modeId} previous=${this.#previousMode ?? "none"} window=${this.#d.label}`);
    this.#stops.push(
      this.#d.page.onDone(() => {
        if (this.#previousMode === null) return;
        this.#d.store.set(this.#d.modeKey, this.#previousMode);
        this.log(`mode restored=${this.#previousMode}`);
      }),
    );
    if (this.isMain) await this.#announceMain();
    else this.#wakeMain();
  }

  #wakeMain(): void {
    let ready = false;
    let attempt = 0;
    let timer: unknown;
    const stopListening = this.#d.listen(mainReadyEvent, () => {
      ready = true;
      this.#d.clearTimeout(timer);
      stopListening();
    });
    this.#stops.push(stopListening);
    const wake = () => {
      if (ready) return;
      if (attempt >= wakeTries) {
        this.log(`main window never reported ready after ${wakeTries} wake attempts`);
        stopListening();
        return;
      }
      attempt += 1;
      this.log(`waking the main window attempt=${attempt}`);
      void this.#d.windows.wakeMain().catch(() => {});
      timer = this.#d.setTimeout(wake, wakeEveryMs);
    };
    wake();
  }

  async #announceMain(): Promise<void> {
    await this.#d.windows.showSelf().catch(() => {});
    await this.#d.windows.focusSelf().catch(() => {});
    void this.#d.emit(mainReadyEvent, {}).catch(() => {});
    let started = false;
    const cancels: (() => void)[] = [];
    const start = () => {
      if (started) return;
      started = true;
      for (const cancel of cancels) cancel();
      if (this.#d.links.meetingProbe() === true) {
        this.log("start skipped reason=meeting running");
        return;
      }
      this.#startMeeting();
      const retry = this.#d.setTimeout(() => {
        if (this.#d.links.meetingProbe() !== false) return;
        this.log("no meeting running 10 s after the start; retrying once");
        this.#startMeeting();
      }, retryStartAfterMs);
      this.#stops.push(() => this.#d.clearTimeout(retry));
    };
    const timer = this.#d.setTimeout(start, startAfterMs);
    cancels.push(() => this.#d.clearTimeout(timer));
    cancels.push(this.#d.workerTimeout(start, startAfterMs));
    this.#stops.push(...cancels);
  }

  // ---- the main replay ----

  async onMeetingLive(): Promise<void> {
    const config = this.#config;
    if (config === undefined || this.#replaying) return;
    const pending = this.#pendingRun;
    if (pending !== undefined) {
      this.#pendingRun = undefined;
      await this.#runSummary(pending);
      return;
    }
    if (config.summaryRuns.length > 0 || this.#mainReplayRan) return;
    this.#mainReplayRan = true;
    this.#replaying = true;
    try {
      await this.#mainReplay(config);
    } finally {
      this.#replaying = false;
      this.#progress = undefined;
    }
  }

  async #recorded(conversationId: string | undefined): Promise<ReplayLine[] | undefined> {
    if (conversationId === undefined) return undefined;
    try {
      return recordedLines(await this.#d.invoke("db_get_conversation_by_id", { id: conversationId }));
    } catch (e) {
      this.log(`reading conversation ${conversationId} failed: ${errorText(e)}`);
      return undefined;
    }
  }

  // Waits for the sinks; false when they never came.
  async #sinks(needRunner: boolean): Promise<boolean> {
    for (let i = 0; i < sinkTries; i++) {
      const ready = this.#d.links.transcriptSink() !== undefined;
      if (ready && (!needRunner || this.#d.links.actionRunner() !== undefined)) return true;
      await this.#sleep(sinkTryMs);
    }
    return false;
  }

  async #run(request: ActionRequest): Promise<ActionAnswer> {
    const runner = this.#d.links.actionRunner();
    if (runner === undefined) throw new Error(meetingEndedText);
    return runner(request);
  }

  async #mainReplay(config: ReplayConfig): Promise<void> {
    const lines = await this.#recorded(config.conversationId);
    if (lines === undefined) {
      this.log(`conversation ${config.conversationId ?? ""} not found`);
      return;
    }
    const triggers = [...config.triggers].sort(
      (a, b) => (a.afterLines ?? 0) - (b.afterLines ?? 0) || (a.atMs ?? 0) - (b.atMs ?? 0),
    );
    this.log(`start lines=${lines.length} triggers=${triggers.length}`);
    if (!(await this.#sinks(true))) {
      this.log("sinks not registered; is a meeting running?");
      return;
    }
    const first = lines[0]?.timestamp ?? 0;
    const results: MainResult[] = [];
    const fed: ReplayLine[] = [];
    let next = 0;
    let lastEnded: number | undefined;
    for (let k = 0; k < triggers.length; k++) {
      const trigger = triggers[k] as ReplayTrigger;
      this.#progress = { n: k + 1, total: triggers.length };
      while (next < lines.length) {
        const line = lines[next] as ReplayLine;
        if (trigger.afterLines !== undefined && fed.length >= trigger.afterLines) break;
        if (trigger.afterLines === undefined && trigger.atMs !== undefined && line.timestamp > trigger.atMs) break;
        if (trigger.afterLines === undefined && trigger.atMs === undefined) break;
        this.#d.links.transcriptSink()?.(line.text, line.timestamp);
        fed.push(line);
        next += 1;
        await this.#sleep(lineGapMs);
      }
      await this.#sleep(config.settleMs);
      if (config.minGapMs !== undefined && lastEnded !== undefined) {
        const waited = this.#d.now() - lastEnded;
        if (waited < config.minGapMs) await this.#sleep(config.minGapMs - waited);
      }
      const at = trigger.atMs ?? fed[fed.length - 1]?.timestamp ?? first;
      const began = this.#d.now();
      let answer: ActionAnswer;
      try {
        const request: ActionRequest = { action: trigger.action, atMs: at };
        if (trigger.text !== undefined) request.text = trigger.text;
        answer = await this.#run(request);
      } catch (e) {
        answer = { instruction: "", answer: `ERROR: ${errorText(e)}` };
      }
      lastEnded = this.#d.now();
      if (answer.answer.startsWith(`ERROR: Error: ${meetingEndedText}`)) {
        this.log(`meeting ended before trigger n=${k + 1}/${triggers.length}; replay stopped, answers so far are kept`);
        await this.#write(results);
        this.#d.page.dispatchDone();
        return;
      }
      const result: MainResult = {
        at: clockText(at - first),
        action: trigger.action,
        lastLines: fed.slice(-4).map((l) => l.text),
        instruction: answer.instruction,
        answer: answer.answer,
        totalMs: lastEnded - began,
      };
      if (trigger.afterLines !== undefined) result.afterLines = trigger.afterLines;
      if (trigger.text !== undefined) result.typed = trigger.text;
      results.push(result);
      await this.#write(results);
      this.log(
        `trigger n=${k + 1}/${triggers.length} at=${result.at} action=${trigger.action} ms=${result.totalMs} answer_chars=${answer.answer.length}`,
      );
    }
    await this.#write(results);
    this.log(`done results=${results.length}`);
    if (this.#d.links.meetingProbe() === true) {
      this.#startMeeting();
      this.log("meeting stopped");
    }
    this.#d.page.dispatchDone();
  }

  // ---- summary runs ----

  // One poll of the configuration; ticks never overlap.
  async tick(): Promise<void> {
    if (this.#polling) return;
    this.#polling = true;
    try {
      const config = await this.#readConfig();
      if (config === undefined) return;
      this.#config = config;
      if (config.detectable !== undefined && config.detectable !== this.#lastDetectable) {
        this.#lastDetectable = config.detectable;
        await this.#d
          .invoke("set_assist_windows_detectable", { detectable: config.detectable })
          .catch((e: unknown) => this.log(`detectable failed: ${errorText(e)}`));
        this.log(`detectable set=${config.detectable}`);
      }
      if (config.raiseSummary !== undefined && config.raiseSummary !== this.#lastRaise) {
        this.#lastRaise = config.raiseSummary;
        await this.#d.windows.raiseSummary().catch(() => {});
        this.log(`summary window raised n=${config.raiseSummary}`);
      }
      const run = config.armed ? config.summaryRuns[config.runIndex] : undefined;
      if (run === undefined || this.#runsDone.has(run.label) || this.#replaying) return;
      const startedAt = this.#runStartedAt.get(run.label);
      if (startedAt !== undefined && this.#d.now() - startedAt < runStartGuardMs) return;
      if (this.#d.links.meetingProbe() !== false) return;
      this.#runStartedAt.set(run.label, this.#d.now());
      this.log(`summary run start label=${run.label}`);
      if (run.noMeeting) {
        await this.#runSummary(run);
        return;
      }
      this.#pendingRun = run;
      await this.#d.windows.focusSelf().catch(() => {});
      this.#startMeeting();
    } finally {
      this.#polling = false;
    }
  }

  async #runSummary(run: SummaryRun): Promise<void> {
    this.#replaying = true;
    try {
      this.#runsDone.add(run.label);
      const lines =
        run.lines !== undefined
          ? run.lines.map((text) => ({ text, timestamp: 0 }))
          : ((await this.#recorded(run.conversationId)) ?? []);
      await this.#write({ label: run.label, lines: lines.map((l) => l.text) });
      if (!run.noMeeting) {
        if (!(await this.#sinks(false))) {
          this.log(`summary run label=${run.label} sinks not registered`);
          return;
        }
        const end = this.#d.now();
        for (let i = 0; i < lines.length; i++) {
          const at = end - (lines.length - 1 - i) * runLineSpacingMs;
          this.#d.links.transcriptSink()?.((lines[i] as ReplayLine).text, at);
          await this.#sleep(lineGapMs);
        }
        await this.#sleep(runFedWaitMs);
        if (run.roster.length > 0) {
          this.#d.links.handRoster(run.roster.map((name) => ({ email: "", name, responseStatus: "needsAction" })));
        }
      }
      const results: Record<string, unknown>[] = [];
      for (let k = 0; k < run.triggers.length; k++) {
        const trigger = run.triggers[k] as SummaryRun["triggers"][number];
        this.#progress = { n: k + 1, total: run.triggers.length };
        const began = this.#d.now();
        let answer: ActionAnswer;
        try {
          const request: ActionRequest = { action: trigger.action, chat: run.noMeeting };
          if (trigger.text !== undefined) request.text = trigger.text;
          if (trigger.screen !== undefined) request.screen = trigger.screen;
          answer = await this.#run(request);
        } catch (e) {
          answer = { instruction: "", answer: `ERROR ${errorText(e)}` };
        }
        results.push({
          action: trigger.action,
          text: trigger.text ?? null,
          screen: trigger.screen ?? null,
          totalMs: this.#d.now() - began,
          instruction: answer.instruction,
          answer: answer.answer,
        });
        await this.#sleep(runTriggerGapMs);
      }
      if (!run.noMeeting) {
        this.log(`summary run label=${run.label} fed lines=${lines.length}; stopping the meeting`);
        this.#startMeeting();
      }
      await this.#sleep(run.holdMs);
      await this.#write({ label: run.label, results });
    } finally {
      this.#replaying = false;
      this.#progress = undefined;
    }
  }
}

function readModes(answer: unknown): { id: string; name?: unknown; [key: string]: unknown }[] {
  if (!Array.isArray(answer)) return [];
  return (answer as unknown[]).filter(
    (m): m is { id: string } => typeof m === "object" && m !== null && typeof (m as { id?: unknown }).id === "string",
  );
}

function readFolders(answer: unknown): { id: string; dirPath: string }[] {
  if (!Array.isArray(answer)) return [];
  return (answer as unknown[]).flatMap((f) => {
    const v = f as { id?: unknown; dirPath?: unknown } | null;
    return typeof v?.id === "string" && typeof v.dirPath === "string" ? [{ id: v.id, dirPath: v.dirPath }] : [];
  });
}
