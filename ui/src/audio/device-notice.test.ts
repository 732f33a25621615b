import { beforeEach, describe, expect, it, vi } from "vitest";
import type { DeviceNotice } from "./device-notice";
import { createDeviceNotice, successShowMs, switchingLimitMs } from "./device-notice";

describe("device-change notice", () => {
  let notice: DeviceNotice;
  let reports: [string, Record<string, unknown>][];

  beforeEach(() => {
    vi.useFakeTimers();
    reports = [];
    notice = createDeviceNotice({
      now: () => Date.now(),
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      report: (event, detail) => reports.push([event, detail]),
    });
    return () => vi.useRealTimers();
  });

  it("shows success only after every source recovered, then idles after 3 s", () => {
    notice.started("microphone");
    notice.started("speaker");
    notice.recovered("microphone");
    expect(notice.getState()).toBe("switching");
    notice.recovered("speaker");
    expect(notice.getState()).toBe("success");
    vi.advanceTimersByTime(successShowMs - 1);
    expect(notice.getState()).toBe("success");
    vi.advanceTimersByTime(1);
    expect(notice.getState()).toBe("idle");
    expect(reports.map(([event]) => event)).toEqual([
      "device_change_started",
      "device_change_started",
      "device_change_recovered",
      "device_change_recovered",
    ]);
  });

  it("gives up after 40 s", () => {
    notice.started("speaker");
    vi.advanceTimersByTime(switchingLimitMs);
    expect(notice.getState()).toBe("idle");
    expect(reports.at(-1)).toEqual(["device_change_caption_timeout", { elapsed_ms: switchingLimitMs }]);
    // The timed-out source no longer holds back a later success.
    notice.started("microphone");
    notice.recovered("microphone");
    expect(notice.getState()).toBe("success");
  });

  it("returns to idle when the last source fails, counting mic as microphone", () => {
    notice.started("microphone");
    notice.integrityError("mic", "device_lost");
    expect(notice.getState()).toBe("idle");
    expect(reports.at(-1)).toEqual(["device_change_failed", { reason: "device_lost" }]);
  });

  it("drops everything when the meeting ends", () => {
    notice.started("speaker");
    notice.meetingEnded();
    expect(notice.getState()).toBe("idle");
    vi.advanceTimersByTime(switchingLimitMs);
    expect(reports.map(([event]) => event)).toEqual(["device_change_started"]);
  });
});
