import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ShortcutEventDeps } from "./events";
import { ShortcutHandlers, failedPairs, focusDelayMs, registrationErrorPageEvent } from "./events";

function world(failOn?: string) {
  const listeners = new Map<string, (payload: unknown) => void>();
  const removed: string[] = [];
  const timers: { run: () => void; ms: number }[] = [];
  const deps: ShortcutEventDeps = {
    subscribe: (event, handler) => {
      if (event === failOn) throw new Error(`cannot listen to ${event}`);
      listeners.set(event, handler);
      return () => {
        removed.push(event);
        listeners.delete(event);
      };
    },
    setTimer: (run, ms) => void timers.push({ run, ms }),
    dispatchPageEvent: vi.fn(),
    log: vi.fn(),
  };
  const fire = (event: string, payload: unknown = null) => listeners.get(event)?.(payload);
  return { listeners, removed, timers, deps, fire };
}

describe("shortcut events in the assist bar's window", () => {
  let handlers: ShortcutHandlers;
  beforeEach(() => {
    handlers = new ShortcutHandlers();
  });

  it("focuses the registered input 100 ms after the event", () => {
    const w = world();
    handlers.install(w.deps);
    const focus = vi.fn();
    handlers.registerFocusInput(focus);
    w.fire("focus-text-input");
    expect(focus).not.toHaveBeenCalled();
    expect(w.timers[0]?.ms).toBe(focusDelayMs);
    w.timers[0]?.run();
    expect(focus).toHaveBeenCalledOnce();
  });

  it("runs the start-meeting handler and the custom action's own handler", () => {
    const w = world();
    handlers.install(w.deps);
    handlers.install(w.deps);
    const start = vi.fn();
    const recap = vi.fn();
    handlers.registerStartMeeting(start);
    handlers.registerCustom("recap", recap);
    w.fire("toggle-system-audio");
    w.fire("custom-shortcut-triggered", { action: "recap" });
    expect(start).toHaveBeenCalledOnce();
    expect(recap).toHaveBeenCalledOnce();
  });

  it.each([
    [
      "a custom action",
      "custom-shortcut-triggered",
      { action: "assist" },
      "assist shortcut triggered but no callback is registered.",
    ],
    ["the meeting", "toggle-system-audio", null, "system_audio shortcut triggered but no callback is registered."],
  ])("logs %s without a handler", (_, event, payload, line) => {
    const w = world();
    handlers.install(w.deps);
    w.fire(event, payload);
    expect(w.deps.log).toHaveBeenCalledWith(line);
  });

  it("logs a handler that fails, at once or later", async () => {
    const w = world();
    handlers.install(w.deps);
    handlers.registerCustom("recap", () => {
      throw new Error("boom");
    });
    handlers.registerStartMeeting(() => Promise.reject(new Error("later")));
    w.fire("custom-shortcut-triggered", { action: "recap" });
    w.fire("toggle-system-audio");
    await Promise.resolve();
    await Promise.resolve();
    expect(w.deps.log).toHaveBeenCalledWith("recap shortcut callback failed:", new Error("boom"));
    expect(w.deps.log).toHaveBeenCalledWith("system_audio shortcut callback failed:", new Error("later"));
  });

  it("a removed registration no longer runs, and removing an old one keeps the new", () => {
    const w = world();
    handlers.install(w.deps);
    const first = vi.fn();
    const second = vi.fn();
    const removeFirst = handlers.registerStartMeeting(first);
    handlers.registerStartMeeting(second);
    removeFirst();
    w.fire("toggle-system-audio");
    expect(second).toHaveBeenCalledOnce();
    expect(first).not.toHaveBeenCalled();
  });

  it("hands refused registrations on as a page event", () => {
    const w = world();
    handlers.install(w.deps);
    const payload = [["recap", "ctrl+alt+e", "already grabbed"]];
    w.fire("shortcut-registration-error", payload);
    expect(w.deps.dispatchPageEvent).toHaveBeenCalledWith(registrationErrorPageEvent, payload);
    expect(failedPairs(payload)).toEqual(["recap=ctrl+alt+e"]);
  });

  it("removes what it installed when a listener cannot be installed, and tries again next time", () => {
    const failing = world("custom-shortcut-triggered");
    handlers.install(failing.deps);
    expect(failing.removed).toEqual(["focus-text-input", "toggle-system-audio"]);
    expect(failing.listeners.size).toBe(0);
    const w = world();
    handlers.install(w.deps);
    expect(w.listeners.size).toBe(4);
  });
});
