import { describe, expect, it, vi } from "vitest";
import { systemClock, type QueueClock } from "./send-queue";
import { workerClock, type TickerLike } from "./worker-clock";

// A ticker that records what the clock asks of it and fires on demand.
class FakeTicker implements TickerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  posted: { op: string; id: number; ms?: number; repeat?: boolean }[] = [];
  postMessage(message: unknown): void {
    this.posted.push(message as FakeTicker["posted"][number]);
  }
  fire(id: unknown): void {
    this.onmessage?.({ data: { id } } as MessageEvent);
  }
}

function setUp(): { ticker: FakeTicker; clock: QueueClock } {
  const ticker = new FakeTicker();
  return { ticker, clock: workerClock(() => ticker) };
}

describe("worker clock", () => {
  it("runs an interval's callback at every tick until it is cleared", () => {
    const { ticker, clock } = setUp();
    const fn = vi.fn();
    const handle = clock.setInterval(fn, 32);
    expect(ticker.posted).toEqual([{ op: "start", id: handle, ms: 32, repeat: true }]);
    ticker.fire(handle);
    ticker.fire(handle);
    expect(fn).toHaveBeenCalledTimes(2);
    clock.clearInterval(handle);
    expect(ticker.posted.at(-1)).toEqual({ op: "stop", id: handle });
    ticker.fire(handle); // a tick already on its way when the interval was cleared
    expect(fn).toHaveBeenCalledTimes(2);
  });

  it("runs a timeout once and forgets it", () => {
    const { ticker, clock } = setUp();
    const fn = vi.fn();
    const handle = clock.setTimeout(fn, 500);
    ticker.fire(handle);
    ticker.fire(handle);
    expect(fn).toHaveBeenCalledTimes(1);
    clock.clearTimeout(handle); // nothing left to stop
    expect(ticker.posted.filter((m) => m.op === "stop")).toEqual([]);
  });

  it("keeps timers apart and ignores unknown or malformed ticks", () => {
    const { ticker, clock } = setUp();
    const a = vi.fn();
    const b = vi.fn();
    const ha = clock.setInterval(a, 32);
    const hb = clock.setTimeout(b, 100);
    expect(ha).not.toBe(hb);
    for (const id of [hb, 999, "1", undefined]) ticker.fire(id);
    ticker.onmessage?.({ data: null } as MessageEvent);
    expect(a).not.toHaveBeenCalled();
    expect(b).toHaveBeenCalledTimes(1);
    clock.clearTimeout("not a handle");
    expect(ticker.posted.filter((m) => m.op === "stop")).toEqual([]);
  });

  it("falls back to the page's clock when no worker can be made", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const clock = workerClock(() => {
      throw new Error("workers are not allowed");
    });
    expect(clock).toBe(systemClock);
  });
});
