// The meeting-detected banner of the "meeting-banner" window. It shows an app's name for
// 10 s, counting down in 0.1 s steps, and then hides the window. Besides the
// "meeting-detected" event, the back end keeps the banner it last asked for
// (`get_pending_meeting_banner`), which the page asks for at mount, when it becomes
// visible, when the back end says it showed the window, and every 750 ms while the page
// is visible and no banner is up, so a banner missed while the page loaded still shows.
//
// States: hidden → shown (show) → hidden (the time-out, Dismiss or Take Notes). A new
// detection while shown restarts the countdown with the new name. Every hide forgets the
// pending banner in the back end; an answer to a pending-banner request made before the
// last hide (or while one was on its way) is dropped, so a closed banner never comes
// back from a stale answer.
//
// Take Notes opens the assist bar with capture and asks the main window to start: up to
// 8 times, 350 ms apart, until the main window acknowledges. When the assist bar cannot
// open, the summary window is brought up instead.
//
// Everything runs on the page's one thread; failures are logged and never shown.

export const bannerTenths = 100;
export const tickMs = 100;
export const pendingPollMs = 750;
export const startTries = 8;
export const startRetryMs = 350;

export const startRequestEvent = "request-start-capture";
export const startAckEvent = "request-start-capture-received";

export interface BannerView {
  appName: string;
  visible: boolean;
  // Seconds left, in 0.1 s steps.
  remaining: number;
}

export interface BannerDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload: unknown): Promise<void>;
  emitTo(label: string, event: string, payload: unknown): Promise<void>;
  // The always-on-top setting, read when the assist bar is opened.
  alwaysOnTop(): boolean;
  isPageVisible(): boolean;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  log(line: string, detail?: unknown): void;
}

export const bannerName = (app: unknown): string => {
  const name = typeof app === "string" ? app.trim() : "";
  return name === "" ? "Meeting" : name;
};

// The app named by a `get_pending_meeting_banner` answer ({app} or null).
function pendingApp(answer: unknown): string | undefined {
  if (typeof answer !== "object" || answer === null) return undefined;
  const app = (answer as { app?: unknown }).app;
  return typeof app === "string" ? app : undefined;
}

export class MeetingBanner {
  readonly #d: BannerDeps;
  #view: BannerView = { appName: "Meeting", visible: false, remaining: bannerTenths / 10 };
  #tenths = 0;
  #tick: unknown;
  #poll: unknown;
  #polling = false;
  // Raised by every hide: pending answers asked for under an older value are stale.
  #epoch = 0;
  // The hide command on its way to the back end; pending requests wait for it.
  #closing: Promise<void> = Promise.resolve();
  readonly #listeners = new Set<() => void>();

  constructor(deps: BannerDeps) {
    this.#d = deps;
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  };

  readonly getSnapshot = (): BannerView => this.#view;

  // Asks for the pending banner now and starts the 750 ms poll.
  start(): void {
    this.stop();
    void this.recoverPending("mount");
    const again = () => {
      this.#poll = this.#d.setTimer(() => {
        if (this.#d.isPageVisible() && !this.#view.visible) void this.recoverPending("poll", true);
        again();
      }, pendingPollMs);
    };
    again();
  }

  // Stops the countdown and the poll (the page goes away).
  stop(): void {
    if (this.#poll !== undefined) this.#d.clearTimer(this.#poll);
    this.#poll = undefined;
    this.#stopCountdown();
  }

  show(app: unknown, source: string): void {
    const name = bannerName(app);
    this.#d.log(`[MeetingBanner] showBanner(${name}) from ${source}`);
    this.#stopCountdown();
    this.#tenths = bannerTenths;
    this.#set({ appName: name, visible: true, remaining: this.#tenths / 10 });
    const step = () => {
      this.#tick = this.#d.setTimer(() => {
        this.#tick = undefined;
        this.#tenths -= 1;
        if (this.#tenths <= 1) {
          this.hide();
          return;
        }
        this.#set({ ...this.#view, remaining: this.#tenths / 10 });
        step();
      }, tickMs);
    };
    step();
  }

  // Asks the back end for the banner it is holding and shows it. A poll does not ask
  // again while its previous request is still out.
  async recoverPending(source: string, poll = false): Promise<void> {
    if (poll && this.#polling) return;
    if (poll) this.#polling = true;
    try {
      await this.#closing;
      const epoch = this.#epoch;
      const answer = await this.#d.invoke("get_pending_meeting_banner");
      const app = pendingApp(answer);
      if (app !== undefined && epoch === this.#epoch) this.show(app, source);
    } catch (error) {
      this.#d.log(`[MeetingBanner] pending recovery failed from ${source}:`, error);
    } finally {
      if (poll) this.#polling = false;
    }
  }

  // The countdown ran out.
  hide(): void {
    this.#close("hide_banner_window", undefined, "[MeetingBanner] hide error:");
  }

  // The close button: the detector stays quiet about this app for a while.
  dismiss(): void {
    this.#close("dismiss_meeting_banner", { appName: this.#view.appName }, "[MeetingBanner] dismiss error:");
  }

  async takeNotes(): Promise<void> {
    const d = this.#d;
    this.#close("hide_banner_window", undefined, "[MeetingBanner] hide error:");
    await this.#closing;
    try {
      await d.invoke("show_main_window", { alwaysOnTop: d.alwaysOnTop(), startCapture: true });
    } catch (error) {
      d.log("[MeetingBanner] assist bar did not open:", error);
      await d
        .invoke("show_summary_window", { force: true })
        .catch((failure: unknown) => d.log("[MeetingBanner] summary window did not open:", failure));
      return;
    }
    await this.#askMainToStart();
  }

  async #askMainToStart(): Promise<void> {
    const d = this.#d;
    let acknowledged = false;
    let unlisten = () => {};
    try {
      unlisten = await d.listen(startAckEvent, () => {
        acknowledged = true;
      });
    } catch (error) {
      d.log("[MeetingBanner] cannot hear the start acknowledgement:", error);
    }
    try {
      const payload = { trigger: "banner" };
      for (let attempt = 0; attempt < startTries && !acknowledged; attempt++) {
        try {
          await d.emitTo("main", startRequestEvent, payload);
        } catch (error) {
          d.log("[MeetingBanner] emitTo('main') failed, broadcasting:", error);
          await d
            .emit(startRequestEvent, payload)
            .catch((failure: unknown) => d.log("[MeetingBanner] broadcast failed:", failure));
        }
        await new Promise<void>((resolve) => d.setTimer(resolve, startRetryMs));
      }
      if (!acknowledged) d.log("[MeetingBanner] main window did not acknowledge start-capture request");
    } finally {
      unlisten();
    }
  }

  #close(cmd: string, args: Record<string, unknown> | undefined, failure: string): void {
    this.#stopCountdown();
    this.#epoch += 1;
    this.#set({ ...this.#view, visible: false });
    const d = this.#d;
    const previous = this.#closing;
    this.#closing = previous.then(() =>
      d.invoke(cmd, args).then(
        () => undefined,
        (error: unknown) => d.log(failure, error),
      ),
    );
  }

  #stopCountdown(): void {
    if (this.#tick !== undefined) this.#d.clearTimer(this.#tick);
    this.#tick = undefined;
  }

  #set(view: BannerView): void {
    this.#view = view;
    for (const listener of [...this.#listeners]) listener();
  }
}
