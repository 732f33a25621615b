import { describe, expect, it } from "vitest";
import { AckSender, latencyLine } from "./ack-sender";

function setUp(current = new Set([1])) {
  const calls: Record<string, unknown>[] = [];
  const pending: { resolve: () => void; reject: (e: unknown) => void }[] = [];
  const lines: string[] = [];
  const failures: string[] = [];
  let now = 0;
  const sender = new AckSender({
    invoke: (_cmd, args) => {
      calls.push(args);
      return new Promise<void>((resolve, reject) => pending.push({ resolve, reject }));
    },
    now: () => now,
    isCurrent: (id) => current.has(id),
    devLog: (line) => lines.push(line),
    logError: (line) => lines.push(line),
    onFailure: (m) => failures.push(m),
  });
  const settle = async (index: number, ms = 0, error?: unknown) => {
    now += ms;
    const p = pending[index];
    if (error === undefined) p?.resolve();
    else p?.reject(error);
    await flush();
  };
  return { sender, calls, settle, lines, failures, advance: (ms: number) => (now += ms) };
}

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe("AckSender", () => {
  it("sends on the next microtask and folds acks queued meanwhile into one with the highest sequence", async () => {
    const { sender, calls, settle } = setUp();
    sender.queue(1, 5);
    expect(calls).toEqual([]);
    await flush();
    expect(calls).toEqual([{ registrationId: 1, lastSequence: 5 }]);
    sender.queue(1, 9);
    sender.queue(1, 7);
    await flush();
    expect(calls).toHaveLength(1);
    await settle(0);
    expect(calls).toEqual([
      { registrationId: 1, lastSequence: 5 },
      { registrationId: 1, lastSequence: 9 },
    ]);
    await settle(1);
    expect(calls).toHaveLength(2);
  });

  it("skips a pending ack whose registration is no longer current", async () => {
    const current = new Set([1]);
    const { sender, calls, settle } = setUp(current);
    sender.queue(1, 1);
    await flush();
    sender.queue(1, 2);
    current.delete(1);
    current.add(2);
    await settle(0);
    expect(calls).toHaveLength(1);
    sender.queue(2, 40);
    await flush();
    expect(calls[1]).toEqual({ registrationId: 2, lastSequence: 40 });
  });

  it("reports a failed ack as a transport failure and sends nothing pending after it", async () => {
    const { sender, calls, settle, lines, failures } = setUp();
    sender.queue(1, 1);
    await flush();
    sender.queue(1, 2);
    await settle(0, 0, "channel gone");
    expect(failures).toEqual(["channel gone"]);
    expect(lines).toContain("[Audio IPC] Failed to acknowledge PCM batch:");
    expect(calls).toHaveLength(1);
  });

  it("writes one latency line when the 30 s window closes", async () => {
    const { sender, settle, lines } = setUp();
    const delays = [4, 2, 10, 30_000];
    for (const [i, ms] of delays.entries()) {
      sender.queue(1, i + 1);
      await flush();
      await settle(i, ms);
    }
    expect(lines).toEqual(["[Latency] audio_batch_ack_ms n=4 p50=4.0 p95=30000.0 p99=30000.0 max=30000.0"]);
  });

  it("formats percentiles by nearest rank with one decimal", () => {
    const samples = Array.from({ length: 100 }, (_, i) => i + 0.5);
    expect(latencyLine("x", samples)).toBe("[Latency] x n=100 p50=49.5 p95=94.5 p99=98.5 max=99.5");
  });
});
