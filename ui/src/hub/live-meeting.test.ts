import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MeetingState } from "../meeting/meeting-clock";
import { LiveMeetingWatch, inactiveMeeting, readMeetingState, showsStrip } from "./live-meeting";

const live: MeetingState = {
  active: true,
  live: true,
  conversationId: "c1",
  startedAt: 1000,
  pausedAt: null,
  pausedMs: 0,
};

describe("readMeetingState", () => {
  it.each([
    ["a full state", live, live],
    ["missing fields", { active: true }, { ...inactiveMeeting, active: true }],
    ["mistyped fields", { active: "yes", startedAt: "1", pausedMs: Number.NaN }, inactiveMeeting],
  ])("reads %s", (_, payload, state) => expect(readMeetingState(payload)).toEqual(state));

  it.each([null, "active", 3])("refuses %j", (payload) => expect(readMeetingState(payload)).toBeUndefined());
});

describe("showsStrip", () => {
  it.each([
    [live, true],
    [{ ...live, pausedAt: 5000 }, true],
    [{ ...live, live: false }, false],
    [{ ...live, startedAt: null }, false],
    [{ ...live, active: false }, false],
  ])("%j shows the strip: %s", (state, shown) => expect(showsStrip(state)).toBe(shown));
});

describe("LiveMeetingWatch", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function watch() {
    const query = vi.fn();
    const changed = vi.fn();
    const w = new LiveMeetingWatch({
      clock: {
        setTimeout: (f, ms) => setTimeout(f, ms),
        clearTimeout: (h) => clearTimeout(h as number),
        setInterval: (f, ms) => setInterval(f, ms),
        clearInterval: (h) => clearInterval(h as number),
      },
      query,
      changed,
    });
    return { w, query, changed };
  }

  it("asks at start and every 4 s until stopped", () => {
    const { w, query } = watch();
    w.start();
    expect(query).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(8000);
    expect(query).toHaveBeenCalledTimes(3);
    w.stop();
    vi.advanceTimersByTime(8000);
    expect(query).toHaveBeenCalledTimes(3);
  });

  it("keeps a new state and ignores one equal in every field", () => {
    const { w, changed } = watch();
    w.start();
    w.onAnnouncement(live);
    w.onAnnouncement({ ...live });
    w.onAnnouncement({ ...live, pausedAt: 2000 });
    expect(changed.mock.calls.map(([s]) => s as MeetingState)).toEqual([live, { ...live, pausedAt: 2000 }]);
    w.onAnnouncement("not a state");
    expect(w.state).toEqual({ ...live, pausedAt: 2000 });
  });

  it("forgets an active meeting after 9 s without news", () => {
    const { w, changed } = watch();
    w.start();
    w.onAnnouncement(live);
    vi.advanceTimersByTime(8000);
    w.onAnnouncement(live);
    vi.advanceTimersByTime(8999);
    expect(w.state).toEqual(live);
    vi.advanceTimersByTime(1);
    expect(w.state).toEqual(inactiveMeeting);
    expect(changed).toHaveBeenLastCalledWith(inactiveMeeting);
  });

  it("has no silence timer for an inactive state, nor after stop", () => {
    const { w, changed } = watch();
    w.start();
    w.onAnnouncement(live);
    w.onAnnouncement({ ...inactiveMeeting });
    vi.advanceTimersByTime(20_000);
    expect(changed).toHaveBeenCalledTimes(2);
    w.onAnnouncement(live);
    w.stop();
    vi.advanceTimersByTime(20_000);
    expect(w.state).toEqual(live);
  });
});
