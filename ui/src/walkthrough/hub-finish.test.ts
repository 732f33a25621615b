import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { finishHubPhase, type HubFinishDeps } from "./hub-finish";

function make(mic: unknown, micAllowed = false) {
  const store = new Map<string, string>([["onboarding_phase", "hub"]]);
  const emitted: [string, unknown][] = [];
  const invoked: string[] = [];
  const toasts: { title: string; description: string; id: string; duration: number }[] = [];
  const listeners = new Map<string, (payload: unknown) => void>();
  const deps: HubFinishDeps = {
    store: { get: (k) => store.get(k) ?? null, set: (k, v) => void store.set(k, v) },
    invoke: (cmd) => {
      invoked.push(cmd);
      if (cmd === "check_microphone_access") return mic instanceof Error ? Promise.reject(mic) : Promise.resolve(mic);
      if (cmd === "show_main_window") return Promise.reject(new Error("no window"));
      return Promise.resolve(null);
    },
    emit: (event, payload) => emitted.push([event, payload]),
    listen: (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    toast: (title, description, o) => toasts.push({ title, description, ...o }),
    log: () => {},
    micDialog: vi.fn(() => Promise.resolve(micAllowed)),
  };
  const micDialog = vi.fn(() => Promise.resolve(micAllowed));
  deps.micDialog = micDialog;
  const answer = (payload: unknown) => listeners.get("capture-start-result")?.(payload);
  return { deps, store, emitted, invoked, toasts, answer, listeners, micDialog };
}

describe("handing the hub tour over to the assist bar", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("starts a meeting and tells the main window twice, 800 ms apart", async () => {
    const t = make({ status: "allowed" });
    const done = finishHubPhase(t.deps);
    await vi.advanceTimersByTimeAsync(499);
    expect(t.emitted).toEqual([]);
    expect(t.store.get("onboarding_phase")).toBe("assistbar");
    expect(t.invoked).toContain("show_main_window");
    await vi.advanceTimersByTimeAsync(1);
    expect(t.emitted).toEqual([["request-start-capture", { trigger: "walkthrough" }]]);
    t.answer({ started: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.emitted.map(([e]) => e)).toEqual(["request-start-capture", "onboarding:start-assistbar"]);
    await vi.advanceTimersByTimeAsync(800);
    await expect(done).resolves.toBe(true);
    expect(t.emitted.map(([e]) => e)).toEqual([
      "request-start-capture",
      "onboarding:start-assistbar",
      "onboarding:start-assistbar",
    ]);
    expect(t.listeners.size).toBe(0);
  });

  it.each([
    ["failed", { started: false, reason: "stt" }, true],
    ["explained by the microphone dialog", { started: false, reason: "mic_blocked" }, false],
    ["failed at the microphone", { started: false, reason: "mic_failed" }, false],
  ])("returns to the hub when the meeting %s", async (_, result, noticed) => {
    const t = make({ status: "allowed" });
    const done = finishHubPhase(t.deps);
    await vi.advanceTimersByTimeAsync(500);
    t.answer(result);
    await expect(done).resolves.toBe(false);
    expect(t.store.get("onboarding_phase")).toBe("hub");
    expect(t.toasts.map((x) => x.id)).toEqual(noticed ? ["onboarding-start-failed"] : []);
    expect(t.emitted.map(([e]) => e)).toEqual(["request-start-capture"]);
  });

  it("pauses the walkthrough when no start result arrives within 30 s", async () => {
    const t = make({ status: "allowed" });
    const done = finishHubPhase(t.deps);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(t.toasts).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await expect(done).resolves.toBe(false);
    expect(t.toasts).toEqual([
      {
        title: "Walkthrough paused",
        description: "The meeting could not start. Fix the problem shown, then replay the walkthrough from Settings.",
        id: "onboarding-start-failed",
        duration: 8000,
      },
    ]);
    expect(t.store.get("onboarding_phase")).toBe("hub");
  });

  it.each(["blocked", "no_device", "in_use"])("stops before the meeting when the microphone is %s", async (status) => {
    const t = make({ status });
    await expect(finishHubPhase(t.deps)).resolves.toBe(false);
    expect(t.micDialog).toHaveBeenCalledWith({ status });
    expect(t.toasts.map((x) => [x.title, x.id, x.duration])).toEqual([
      ["Walkthrough paused", "onboarding-mic-paused", 8000],
    ]);
    expect(t.invoked).not.toContain("show_main_window");
    expect(t.store.get("onboarding_phase")).toBe("hub");
  });

  it("goes on when the user allows the microphone, or when the check cannot run", async () => {
    for (const t of [make({ status: "blocked" }, true), make(new Error("no check"))]) {
      const done = finishHubPhase(t.deps);
      await vi.advanceTimersByTimeAsync(500);
      t.answer({ started: true });
      await vi.advanceTimersByTimeAsync(800);
      await expect(done).resolves.toBe(true);
      expect(t.toasts).toEqual([]);
    }
  });
});
