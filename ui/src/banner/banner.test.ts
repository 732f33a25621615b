import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BannerDeps } from "./banner";
import { MeetingBanner, bannerName, startAckEvent, startRequestEvent } from "./banner";

type Answer = (args: Record<string, unknown> | undefined) => unknown;

// A banner over recorded commands and events, on Vitest's fake timers.
function setUp(answers: Record<string, Answer> = {}) {
  const calls: { cmd: string; args: Record<string, unknown> | undefined }[] = [];
  const logs: string[] = [];
  const emits: { to: string; event: string; payload: unknown }[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const state = { visible: true, alwaysOnTop: true, emitToFails: false };
  const deps: BannerDeps = {
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      return answer === undefined ? Promise.resolve(null) : Promise.resolve().then(() => answer(args));
    },
    listen: (event, handler) => {
      const set = handlers.get(event) ?? new Set();
      handlers.set(event, set);
      set.add(handler);
      return Promise.resolve(() => set.delete(handler));
    },
    emit: (event, payload) => {
      emits.push({ to: "*", event, payload });
      return Promise.resolve();
    },
    emitTo: (to, event, payload) => {
      if (state.emitToFails) return Promise.reject(new Error("no window main"));
      emits.push({ to, event, payload });
      return Promise.resolve();
    },
    alwaysOnTop: () => state.alwaysOnTop,
    isPageVisible: () => state.visible,
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    log: (line) => logs.push(line),
  };
  const banner = new MeetingBanner(deps);
  const fire = (event: string, payload: unknown = null) => {
    for (const handler of handlers.get(event) ?? []) handler(payload);
  };
  const of = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  const listening = (event: string) => handlers.get(event)?.size ?? 0;
  return { banner, calls, logs, emits, state, fire, of, listening };
}

const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);
const reject = (text: string) => () => Promise.reject(text);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("bannerName", () => {
  it.each([
    { app: "Zoom", name: "Zoom" },
    { app: "  Google Meet ", name: "Google Meet" },
    { app: "", name: "Meeting" },
    { app: "   ", name: "Meeting" },
    { app: undefined, name: "Meeting" },
    { app: 42, name: "Meeting" },
  ])("$app", ({ app, name }) => {
    expect(bannerName(app)).toBe(name);
  });
});

describe("the countdown", () => {
  it("counts down from 10 s in 0.1 s steps and hides the window at 0.1 s", async () => {
    const t = setUp();
    t.banner.show("Zoom", "meeting-detected");
    expect(t.banner.getSnapshot()).toEqual({ appName: "Zoom", visible: true, remaining: 10 });
    expect(t.logs).toEqual(["[MeetingBanner] showBanner(Zoom) from meeting-detected"]);
    await advance(100);
    expect(t.banner.getSnapshot().remaining).toBe(9.9);
    await advance(5_000);
    expect(t.banner.getSnapshot().remaining).toBe(4.9);
    await advance(4_700);
    expect(t.banner.getSnapshot()).toMatchObject({ visible: true, remaining: 0.2 });
    expect(t.of("hide_banner_window")).toHaveLength(0);
    await advance(100);
    expect(t.banner.getSnapshot().visible).toBe(false);
    expect(t.of("hide_banner_window")).toHaveLength(1);
    await advance(10_000);
    expect(t.of("hide_banner_window")).toHaveLength(1);
  });

  it("restarts with the new name when another meeting is detected while shown", async () => {
    const t = setUp();
    t.banner.show("Zoom", "meeting-detected");
    await advance(6_000);
    t.banner.show("Teams", "meeting-detected");
    expect(t.banner.getSnapshot()).toEqual({ appName: "Teams", visible: true, remaining: 10 });
    await advance(9_800);
    expect(t.banner.getSnapshot().visible).toBe(true);
    await advance(100);
    expect(t.banner.getSnapshot().visible).toBe(false);
  });

  it("logs a failed hide and stays hidden", async () => {
    const t = setUp({ hide_banner_window: reject("window gone") });
    t.banner.show("Zoom", "x");
    await advance(10_000);
    expect(t.banner.getSnapshot().visible).toBe(false);
    expect(t.logs).toContain("[MeetingBanner] hide error:");
  });

  it("tells subscribers of every step", async () => {
    const t = setUp();
    let told = 0;
    const stop = t.banner.subscribe(() => (told += 1));
    t.banner.show("Zoom", "x");
    await advance(300);
    expect(told).toBe(4);
    stop();
    await advance(300);
    expect(told).toBe(4);
  });
});

describe("the pending banner", () => {
  it("is asked for at start and shown when the back end holds one", async () => {
    const t = setUp({ get_pending_meeting_banner: () => ({ app: "Google Meet" }) });
    t.banner.start();
    await advance(0);
    expect(t.banner.getSnapshot()).toMatchObject({ appName: "Google Meet", visible: true });
    expect(t.logs).toEqual(["[MeetingBanner] showBanner(Google Meet) from mount"]);
    t.banner.stop();
  });

  it("is polled every 750 ms only while the page is visible and no banner is up", async () => {
    let pending: unknown = null;
    const t = setUp({ get_pending_meeting_banner: () => pending });
    t.banner.start();
    await advance(0);
    expect(t.of("get_pending_meeting_banner")).toHaveLength(1);
    await advance(1_500);
    expect(t.of("get_pending_meeting_banner")).toHaveLength(3);
    t.state.visible = false;
    await advance(3_000);
    expect(t.of("get_pending_meeting_banner")).toHaveLength(3);
    t.state.visible = true;
    pending = { app: "Zoom" };
    await advance(750);
    expect(t.of("get_pending_meeting_banner")).toHaveLength(4);
    expect(t.logs).toContain("[MeetingBanner] showBanner(Zoom) from poll");
    await advance(7_500);
    expect(t.of("get_pending_meeting_banner")).toHaveLength(4);
    t.banner.stop();
    await advance(20_000);
    expect(t.of("get_pending_meeting_banner")).toHaveLength(4);
    expect(t.banner.getSnapshot().visible).toBe(true);
  });

  it("does not poll again while the previous request is unanswered", async () => {
    const t = setUp({ get_pending_meeting_banner: () => new Promise(() => {}) });
    t.banner.start();
    await advance(3_000);
    // The mount request and one poll, both still waiting.
    expect(t.of("get_pending_meeting_banner")).toHaveLength(2);
    t.banner.stop();
  });

  it("logs a failed request with its source", async () => {
    const t = setUp({ get_pending_meeting_banner: reject("no state") });
    await t.banner.recoverPending("banner-window-shown");
    expect(t.logs).toEqual(["[MeetingBanner] pending recovery failed from banner-window-shown:"]);
    expect(t.banner.getSnapshot().visible).toBe(false);
  });

  it("never brings back a banner closed while its answer was on the way", async () => {
    let answer: (value: unknown) => void = () => {};
    const t = setUp({ get_pending_meeting_banner: () => new Promise((resolve) => (answer = resolve)) });
    t.banner.show("Zoom", "meeting-detected");
    const asked = t.banner.recoverPending("visibility");
    await advance(0);
    t.banner.dismiss();
    answer({ app: "Zoom" });
    await asked;
    expect(t.banner.getSnapshot().visible).toBe(false);
  });

  it("asks again only after the hide has reached the back end", async () => {
    let hidden = false;
    let finishHide: () => void = () => {};
    const t = setUp({
      hide_banner_window: () => new Promise<void>((resolve) => (finishHide = resolve)).then(() => (hidden = true)),
      get_pending_meeting_banner: () => (hidden ? null : { app: "Zoom" }),
    });
    t.banner.show("Zoom", "meeting-detected");
    await advance(10_000);
    expect(t.banner.getSnapshot().visible).toBe(false);
    const asked = t.banner.recoverPending("poll", true);
    await advance(0);
    expect(t.of("get_pending_meeting_banner")).toHaveLength(0);
    finishHide();
    await asked;
    expect(t.of("get_pending_meeting_banner")).toHaveLength(1);
    expect(t.banner.getSnapshot().visible).toBe(false);
  });
});

describe("dismiss", () => {
  it("stops the countdown, hides, and quiets the detector for the shown app", async () => {
    const t = setUp();
    t.banner.show("Teams", "x");
    t.banner.dismiss();
    expect(t.banner.getSnapshot().visible).toBe(false);
    await advance(20_000);
    expect(t.of("dismiss_meeting_banner").map((c) => c.args)).toEqual([{ appName: "Teams" }]);
    expect(t.of("hide_banner_window")).toHaveLength(0);
  });

  it("logs a failure", async () => {
    const t = setUp({ dismiss_meeting_banner: reject("no banner") });
    t.banner.show("Teams", "x");
    t.banner.dismiss();
    await advance(0);
    expect(t.logs).toContain("[MeetingBanner] dismiss error:");
  });
});

describe("Take Notes", () => {
  const requests = (t: ReturnType<typeof setUp>) => t.emits.filter((e) => e.event === startRequestEvent);

  it("hides, opens the assist bar with capture, then asks main to start until it acknowledges", async () => {
    const t = setUp();
    t.state.alwaysOnTop = false;
    t.banner.show("Zoom", "x");
    const done = t.banner.takeNotes();
    expect(t.banner.getSnapshot().visible).toBe(false);
    await advance(0);
    expect(t.calls.map((c) => c.cmd)).toEqual(["hide_banner_window", "show_main_window"]);
    expect(t.of("show_main_window")[0]?.args).toEqual({ alwaysOnTop: false, startCapture: true });
    expect(requests(t)).toEqual([{ to: "main", event: startRequestEvent, payload: { trigger: "banner" } }]);
    await advance(350);
    expect(requests(t)).toHaveLength(2);
    t.fire(startAckEvent, { windowLabel: "main" });
    await advance(350);
    await done;
    expect(requests(t)).toHaveLength(2);
    expect(t.listening(startAckEvent)).toBe(0);
    expect(t.logs.filter((l) => l.includes("acknowledge"))).toEqual([]);
  });

  it("asks 8 times, 350 ms apart, then logs that main never acknowledged", async () => {
    const t = setUp();
    t.banner.show("Zoom", "x");
    const done = t.banner.takeNotes();
    await advance(0);
    for (let tries = 1; tries <= 8; tries++) {
      expect(requests(t)).toHaveLength(tries);
      await advance(350);
    }
    await done;
    expect(requests(t)).toHaveLength(8);
    expect(t.logs).toContain("[MeetingBanner] main window did not acknowledge start-capture request");
    expect(t.listening(startAckEvent)).toBe(0);
    await advance(5_000);
    expect(requests(t)).toHaveLength(8);
  });

  it("broadcasts when the request cannot be sent to main alone", async () => {
    const t = setUp();
    t.state.emitToFails = true;
    t.banner.show("Zoom", "x");
    const done = t.banner.takeNotes();
    await advance(0);
    expect(requests(t)).toEqual([{ to: "*", event: startRequestEvent, payload: { trigger: "banner" } }]);
    expect(t.logs).toContain("[MeetingBanner] emitTo('main') failed, broadcasting:");
    t.fire(startAckEvent);
    await advance(350);
    await done;
    expect(requests(t)).toHaveLength(1);
  });

  it("brings up the summary window when the assist bar cannot open", async () => {
    const t = setUp({ show_main_window: reject("assist bar is not available") });
    t.banner.show("Zoom", "x");
    await t.banner.takeNotes();
    expect(t.logs).toContain("[MeetingBanner] assist bar did not open:");
    expect(t.of("show_summary_window").map((c) => c.args)).toEqual([{ force: true }]);
    expect(requests(t)).toEqual([]);
    expect(t.listening(startAckEvent)).toBe(0);
  });

  it("still opens the assist bar when hiding the banner failed", async () => {
    const t = setUp({ hide_banner_window: reject("window gone") });
    t.banner.show("Zoom", "x");
    const done = t.banner.takeNotes();
    await advance(0);
    t.fire(startAckEvent);
    await advance(350);
    await done;
    expect(t.logs).toContain("[MeetingBanner] hide error:");
    expect(t.of("show_main_window")).toHaveLength(1);
  });
});
