import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Notice } from "./card-write";
import type { ResumeDeps } from "./resume";
import {
  resumeFailed,
  resumeNotices,
  resumeSendIntervalMs,
  resumeSendTries,
  resumeSession,
  resumeTimedOut,
  resumeTimeoutMs,
} from "./resume";

function harness(options: { showFails?: boolean } = {}) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const sent: unknown[] = [];
  const deps: ResumeDeps = {
    clock: { setTimeout: (cb, ms) => setTimeout(cb, ms), clearTimeout: (h) => clearTimeout(h as number) },
    requestId: () => "req-1",
    showMainWindow: () => (options.showFails === true ? Promise.reject("Not signed in") : Promise.resolve()),
    emitToMain: (event, payload) => {
      sent.push([event, payload]);
      return Promise.resolve();
    },
    subscribe: (event, handler) => {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
    log: () => {},
  };
  const send = (event: string, payload: unknown) => {
    for (const handler of listeners.get(event) ?? []) handler(payload);
  };
  const listening = () => [...listeners.values()].reduce((n, s) => n + s.size, 0);
  return { deps, sent, send, listening };
}

const idle = { inProgress: false, conversationId: undefined };

describe("resumeSession", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [{ inProgress: true, conversationId: "c1" }, resumeNotices.thisRunning],
    [{ inProgress: true, conversationId: "other" }, resumeNotices.otherRunning],
    [{ inProgress: true, conversationId: undefined }, resumeNotices.otherRunning],
  ])("is refused while a meeting runs (%j)", async (meeting, notice) => {
    const h = harness();
    await expect(resumeSession(h.deps, meeting, "c1")).resolves.toEqual(notice);
    expect(h.sent).toEqual([]);
  });

  it("asks again until the assist bar confirms, then waits for its result", async () => {
    const h = harness();
    let outcome: Notice | undefined;
    void resumeSession(h.deps, idle, "c1").then((n) => (outcome = n));
    await vi.advanceTimersByTimeAsync(resumeSendIntervalMs * 2);
    expect(h.sent).toEqual(
      Array.from({ length: 3 }, () => ["request-resume-session", { conversationId: "c1", requestId: "req-1" }]),
    );
    h.send("resume-session-received", { requestId: "someone-else" });
    await vi.advanceTimersByTimeAsync(resumeSendIntervalMs);
    expect(h.sent).toHaveLength(4);
    h.send("resume-session-received", { requestId: "req-1" });
    await vi.advanceTimersByTimeAsync(resumeSendIntervalMs * 3);
    expect(h.sent).toHaveLength(4);
    expect(outcome).toBeUndefined();
    h.send("resume-session-result", { requestId: "req-1", ok: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome).toEqual(resumeNotices.resumed);
    expect(h.listening()).toBe(0);
  });

  it("shows the assist bar's error", async () => {
    const h = harness();
    const outcome = resumeSession(h.deps, idle, "c1");
    await vi.advanceTimersByTimeAsync(0);
    h.send("resume-session-result", { requestId: "req-1", ok: false, error: "Microphone unavailable" });
    await expect(outcome).resolves.toEqual(resumeFailed("Microphone unavailable"));
  });

  it("stops asking after 40 tries and gives up after 20 s", async () => {
    const h = harness();
    let outcome: Notice | undefined;
    void resumeSession(h.deps, idle, "c1").then((n) => (outcome = n));
    await vi.advanceTimersByTimeAsync(resumeTimeoutMs - 1);
    expect(h.sent).toHaveLength(resumeSendTries);
    expect(outcome).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toEqual(resumeFailed(resumeTimedOut));
    expect(vi.getTimerCount()).toBe(0);
  });

  it("fails when the assist bar cannot be shown", async () => {
    const h = harness({ showFails: true });
    await expect(resumeSession(h.deps, idle, "c1")).resolves.toEqual(resumeFailed("Not signed in"));
    expect(h.sent).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
    expect(h.listening()).toBe(0);
  });
});
