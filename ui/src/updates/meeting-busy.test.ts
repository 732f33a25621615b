import type { MockInstance } from "vitest";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeUpdater, Refuse } from "./fake-updater";
import { startBusyPoll } from "./meeting-busy";

const timers = {
  setTimer: (callback: () => void, ms: number) => setTimeout(callback, ms),
  clearTimer: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

describe("startBusyPoll", () => {
  let warn: MockInstance<typeof console.warn>;
  beforeEach(() => {
    vi.useFakeTimers();
    warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    warn.mockRestore();
  });

  it("asks at once and every 2 s until stopped", async () => {
    const fake = new FakeUpdater().answer("update_meeting_busy", true);
    const answers: boolean[] = [];
    const stop = startBusyPoll({ invoke: fake.deps().invoke, ...timers }, (busy) => answers.push(busy));
    await vi.advanceTimersByTimeAsync(0);
    expect(answers).toEqual([true]);
    await vi.advanceTimersByTimeAsync(1999);
    expect(fake.count("update_meeting_busy")).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(answers).toEqual([true, true]);
    stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(fake.count("update_meeting_busy")).toBe(2);
  });

  it.each([
    ["false", false],
    ["a non-boolean", "yes"],
    ["null", null],
  ])("reads %s as no meeting", async (_name, answer) => {
    const fake = new FakeUpdater().answer("update_meeting_busy", answer);
    const answers: boolean[] = [];
    const stop = startBusyPoll({ invoke: fake.deps().invoke, ...timers }, (busy) => answers.push(busy));
    await vi.advanceTimersByTimeAsync(0);
    stop();
    expect(answers).toEqual([false]);
  });

  it("drops an answer that arrives after it was stopped", async () => {
    const fake = new FakeUpdater().answer("update_meeting_busy", true);
    const answers: boolean[] = [];
    startBusyPoll({ invoke: fake.deps().invoke, ...timers }, (busy) => answers.push(busy))();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.count("update_meeting_busy")).toBe(1);
    expect(answers).toEqual([]);
  });

  it("counts a failure as no meeting and logs a run of failures once", async () => {
    const fake = new FakeUpdater().answer("update_meeting_busy", new Refuse("unknown command"));
    const answers: boolean[] = [];
    const stop = startBusyPoll({ invoke: fake.deps().invoke, ...timers }, (busy) => answers.push(busy));
    await vi.advanceTimersByTimeAsync(4000);
    expect(answers).toEqual([false, false, false]);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith("[Updater] update_meeting_busy failed:", "unknown command");
    fake.answer("update_meeting_busy", true);
    await vi.advanceTimersByTimeAsync(2000);
    fake.answer("update_meeting_busy", new Refuse("unknown command"));
    await vi.advanceTimersByTimeAsync(2000);
    expect(warn).toHaveBeenCalledTimes(2);
    stop();
  });
});
