import { afterEach, describe, expect, it, vi } from "vitest";
import {
  calendarLaterKey,
  connectCalendar,
  connectFallbackText,
  pageConnectError,
  rawConnectError,
  runCalendarConnection,
} from "./connect";
import { resetWindowCalendar, windowCalendar } from "./window-calendar";

function toaster(order: string[]) {
  return {
    show: vi.fn((title: string) => (order.push(`toast ${title}`), Promise.resolve())),
    showError: vi.fn((title: string) => (order.push(`error ${title}`), Promise.resolve())),
    dismiss: vi.fn(),
  };
}

describe("runCalendarConnection", () => {
  it("connects, then reloads, then says so", async () => {
    const order: string[] = [];
    const t = toaster(order);
    const ok = await runCalendarConnection({
      invoke: (cmd) => (order.push(cmd), Promise.resolve(null)),
      reload: () => (order.push("reload"), Promise.resolve()),
      toaster: t,
      connected: () => order.push("connected"),
      describeError: rawConnectError,
    });
    expect(ok).toBe(true);
    expect(order).toEqual(["connect_google_calendar", "connected", "reload", "toast Google Calendar connected"]);
    expect(t.show).toHaveBeenCalledWith("Google Calendar connected", "Google Calendar connected.", {
      variant: "success",
    });
  });

  it("shows a failed consent and neither reloads nor counts as connected", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const order: string[] = [];
    const t = toaster(order);
    const ok = await runCalendarConnection({
      invoke: () => Promise.reject("Authentication timed out"),
      reload: () => (order.push("reload"), Promise.resolve()),
      toaster: t,
      connected: () => order.push("connected"),
      describeError: rawConnectError,
    });
    expect(ok).toBe(false);
    expect(order).toEqual(["error Connection failed"]);
    expect(t.showError).toHaveBeenCalledWith("Connection failed", "Authentication timed out");
  });

  it.each([
    [rawConnectError, "Authentication cancelled", "Authentication cancelled"],
    [rawConnectError, "", connectFallbackText],
    [pageConnectError, "Authentication cancelled", connectFallbackText],
    [
      pageConnectError,
      "request timed out",
      "The request timed out. Please check your internet connection and try again.",
    ],
  ])("%#: %j reads %j", (describe_, error, text) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(describe_(error)).toBe(text);
  });
});

describe("connectCalendar", () => {
  afterEach(() => resetWindowCalendar());

  it("reloads every calendar screen on show, clears the later choice and toasts through a screen's toaster", async () => {
    resetWindowCalendar();
    localStorage.setItem(calendarLaterKey, "true");
    const order: string[] = [];
    const t = toaster(order);
    const screens = [1, 2].map((n) => ({
      load: vi.fn((force: boolean) => (order.push(`load ${n} ${force}`), Promise.resolve())),
    }));
    const stops = screens.map((s) => windowCalendar().register(s, t));
    stops[1]!();
    const invoke = vi.fn(() => Promise.resolve(null));
    await connectCalendar(invoke);
    expect(invoke).toHaveBeenCalledWith("connect_google_calendar");
    expect(order).toEqual(["load 1 true", "toast Google Calendar connected"]);
    expect(localStorage.getItem(calendarLaterKey)).toBe("false");
  });

  it("fills the cache when no screen is on show", async () => {
    resetWindowCalendar();
    const invoke = vi.fn((cmd: string) =>
      Promise.resolve(cmd === "get_calendar_events" ? [{ id: "a", start: "2025-03-10" }] : null),
    );
    await connectCalendar(invoke);
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(["connect_google_calendar", "get_calendar_events"]);
    expect(
      windowCalendar()
        .cache.fresh()
        ?.map((e) => e.id),
    ).toEqual(["a"]);
  });
});
