import { describe, expect, it } from "vitest";
import { activeDuration, MeetingClock } from "./meeting-clock";

const flags = (o: Partial<{ capturing: boolean; starting: boolean; paused: boolean }>) => ({
  capturing: false,
  starting: false,
  paused: false,
  cardId: "c1",
  ...o,
});

describe("the meeting clock", () => {
  it("starts when the meeting becomes live, not while it starts", () => {
    const clock = new MeetingClock();
    expect(clock.update(flags({ starting: true }), 1000)).toMatchObject({
      active: false,
      live: false,
      startedAt: null,
    });
    expect(clock.update(flags({ capturing: true, starting: true }), 2000)).toMatchObject({
      active: true,
      live: false,
      conversationId: "c1",
      startedAt: null,
    });
    expect(clock.update(flags({ capturing: true }), 3000)).toEqual({
      active: true,
      live: true,
      conversationId: "c1",
      startedAt: 3000,
      pausedAt: null,
      pausedMs: 0,
    });
  });

  it("adds finished pauses to pausedMs; a query during a pause changes nothing", () => {
    const clock = new MeetingClock();
    clock.update(flags({ capturing: true }), 0);
    clock.update(flags({ capturing: true, paused: true }), 1000);
    clock.update(flags({ capturing: true }), 4000);
    const paused = clock.update(flags({ capturing: true, paused: true }), 6000);
    expect(paused).toMatchObject({ startedAt: 0, pausedAt: 6000, pausedMs: 3000 });
    expect(clock.state()).toEqual(paused);
    expect(clock.state()).toEqual(paused);
  });

  it("a resumed meeting starts from its carried time, which is spent once the clock ran", () => {
    const clock = new MeetingClock();
    clock.carriedOffset = 20 * 60_000;
    expect(clock.update(flags({ capturing: true }), 30 * 60_000).startedAt).toBe(10 * 60_000);
    expect(clock.update(flags({}), 31 * 60_000)).toEqual({
      active: false,
      live: false,
      conversationId: null,
      startedAt: null,
      pausedAt: null,
      pausedMs: 0,
    });
    expect(clock.carriedOffset).toBe(0);
  });

  it("a failed start keeps the carried time until the caller drops it", () => {
    const clock = new MeetingClock();
    clock.carriedOffset = 5000;
    clock.update(flags({ starting: true }), 1);
    clock.update(flags({}), 2);
    expect(clock.carriedOffset).toBe(5000);
  });
});

describe("the active time of a stored transcript", () => {
  const at = (timestamp: number, isResumeDivider?: boolean) => ({ timestamp, isResumeDivider });
  it.each([
    ["no lines", [], 0],
    ["one line", [at(5)], 0],
    ["one run", [at(10), at(40), at(70)], 60],
    ["two runs of 10 minutes", [at(0), at(600_000), at(1_800_000, true), at(1_800_000), at(2_400_000)], 1_200_000],
    ["a divider first and last", [at(1, true), at(100), at(150), at(200, true)], 50],
  ])("%s", (_name, entries, ms) => {
    expect(activeDuration(entries)).toBe(ms);
  });
});
