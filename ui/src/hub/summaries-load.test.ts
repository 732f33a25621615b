import { describe, expect, it, vi } from "vitest";
import { loadMeetingRows, timingLine } from "./summaries-load";

const answer = [{ id: "a", title: "Ünïcode", createdAt: 1, updatedAt: 2, summary: null, messageCount: 0 }];

function deferredBackend() {
  const pending: ((value: unknown) => void)[] = [];
  const invoke = vi.fn((cmd: string) =>
    cmd === "dev_log" ? Promise.resolve(null) : new Promise((resolve) => pending.push(resolve)),
  );
  return { invoke, pending };
}

describe("loadMeetingRows", () => {
  it("joins a running load when asked to, and logs the timing once", async () => {
    const { invoke, pending } = deferredBackend();
    let now = 100;
    const first = loadMeetingRows(invoke, () => now, true);
    const joined = loadMeetingRows(invoke, () => now, true);
    expect(joined).toBe(first);
    now = 142.4;
    pending[0]?.(answer);
    expect((await joined).map((r) => r.id)).toEqual(["a"]);
    const logs = invoke.mock.calls.filter(([cmd]) => cmd === "dev_log");
    expect(logs).toEqual([["dev_log", { line: timingLine(42.4, answer, 1) }]]);
  });

  it("asks again for a refresh, and after the running load ended", async () => {
    const { invoke, pending } = deferredBackend();
    const first = loadMeetingRows(invoke, () => 0, true);
    const refresh = loadMeetingRows(invoke, () => 0, false);
    expect(refresh).not.toBe(first);
    pending.forEach((resolve) => resolve([]));
    await Promise.all([first, refresh]);
    void loadMeetingRows(invoke, () => 0, true);
    expect(invoke.mock.calls.filter(([cmd]) => cmd === "db_get_conversation_summaries")).toHaveLength(3);
  });

  it("passes a failure on to every caller", async () => {
    const invoke = vi.fn(() => Promise.reject("database locked"));
    await expect(loadMeetingRows(invoke, () => 0, true)).rejects.toBe("database locked");
  });
});

describe("timingLine", () => {
  it("gives the time, the answer's size in bytes as JSON and the count", () => {
    const bytes = new TextEncoder().encode(JSON.stringify(answer)).length;
    expect(timingLine(12.6, answer, 1)).toBe(
      `[HubTiming] db_get_conversation_summaries invoke_ms=13 payload_bytes=${bytes} conversations=1`,
    );
    expect(bytes).toBeGreaterThan(JSON.stringify(answer).length);
  });
});
