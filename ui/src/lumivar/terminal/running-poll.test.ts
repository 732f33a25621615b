import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RunningPoll, runningPollMs } from "./running-poll";
import type { ConnectorKind } from "./types";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

function setup(answer: () => Promise<unknown>) {
  const seen: Record<string, ConnectorKind | null>[] = [];
  const logs: string[] = [];
  const invoke = vi.fn((cmd: string) => {
    expect(cmd).toBe("lumivar_term_running");
    return answer();
  });
  const poll = new RunningPoll({
    invoke,
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    onRunning: (running) => seen.push(running),
    log: (line) => logs.push(line),
  });
  return { poll, invoke, seen, logs };
}

describe("RunningPoll", () => {
  it("reads at once and then every 3,000 ms until stopped", async () => {
    const s = setup(() => Promise.resolve({ a: { kind: "claude" }, b: null }));
    s.poll.start();
    s.poll.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.invoke).toHaveBeenCalledTimes(1);
    expect(s.seen).toEqual([{ a: "claude", b: null }]);
    await vi.advanceTimersByTimeAsync(runningPollMs - 1);
    expect(s.invoke).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.invoke).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(runningPollMs * 2);
    expect(s.invoke).toHaveBeenCalledTimes(4);
    s.poll.stop();
    await vi.advanceTimersByTimeAsync(runningPollMs * 5);
    expect(s.invoke).toHaveBeenCalledTimes(4);
  });

  it("times the next read from the end of a slow one", async () => {
    const s = setup(() => new Promise((resolve) => setTimeout(() => resolve({}), 5000)));
    s.poll.start();
    await vi.advanceTimersByTimeAsync(5000 + runningPollMs - 1);
    expect(s.invoke).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.invoke).toHaveBeenCalledTimes(2);
  });

  it("logs a failed read, keeps what it knew and reads again", async () => {
    let n = 0;
    const s = setup(() =>
      ++n === 1 ? Promise.reject("agent check failed: gone") : Promise.resolve({ t: { kind: "pi" } }),
    );
    s.poll.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.seen).toEqual([]);
    expect(s.logs).toEqual(["[Lumivar] reading the running agents failed"]);
    await vi.advanceTimersByTimeAsync(runningPollMs);
    expect(s.seen).toEqual([{ t: "pi" }]);
  });

  it("drops an answer that arrives after it was stopped", async () => {
    let answer: (value: unknown) => void = () => {};
    const s = setup(() => new Promise((resolve) => (answer = resolve)));
    s.poll.start();
    s.poll.stop();
    answer({ t: { kind: "codex" } });
    await vi.advanceTimersByTimeAsync(runningPollMs * 2);
    expect(s.seen).toEqual([]);
    expect(s.invoke).toHaveBeenCalledTimes(1);
  });
});
