import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { IpcFallbackWatch, reloadHistoryKey } from "./ipc-fallback-watch";
import { systemClock } from "./send-queue";

interface Options {
  answer?: unknown;
  history?: { count: number; lastAt: number };
  busy?: boolean;
  visible?: boolean;
  busyEndedAgoMs?: number;
  storageBroken?: boolean;
}

function setUp(o: Options = {}) {
  const store = new Map<string, string>();
  if (o.history !== undefined) store.set(reloadHistoryKey, JSON.stringify(o.history));
  const reports: [string, Record<string, string | number>][] = [];
  let reloads = 0;
  const watch = new IpcFallbackWatch({
    invoke: () => Promise.resolve(o.answer ?? []),
    clock: systemClock,
    session: {
      getItem: (k) => store.get(k) ?? null,
      setItem: (k, v) => {
        if (o.storageBroken !== true) store.set(k, v);
      },
    },
    isBusy: () => o.busy ?? false,
    isVisible: () => o.visible ?? false,
    busyEndedAt: () => (o.busyEndedAgoMs === undefined ? undefined : Date.now() - o.busyEndedAgoMs),
    reload: () => reloads++,
    report: (event, fields) => reports.push([event, fields]),
  });
  return { watch, store, reports, reloads: () => reloads };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 50_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("IpcFallbackWatch", () => {
  it("probes 5 s after start and every 60 s, and reloads a hidden idle window 250 ms after a JSON answer", async () => {
    const s = setUp();
    s.watch.start();
    await vi.advanceTimersByTimeAsync(4999);
    expect(s.reports).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(s.reports.map((r) => r[0])).toEqual(["ipc_fallback_detected", "ipc_fallback_reload"]);
    expect(JSON.parse(s.store.get(reloadHistoryKey) ?? "{}")).toEqual({ count: 1, lastAt: Date.now() });
    await vi.advanceTimersByTimeAsync(250);
    expect(s.reloads()).toBe(1);
    s.watch.stop();
  });

  it.each([
    { name: "busy", options: { busy: true } },
    { name: "visible", options: { visible: true } },
    { name: "busy a minute ago", options: { busyEndedAgoMs: 60_000 } },
    { name: "reloaded 5 minutes ago", options: { history: { count: 1, lastAt: 50_000_000 - 300_000 } } },
    { name: "storage that does not keep the history", options: { storageBroken: true } },
  ])("waits for the next probe when $name", async ({ options }) => {
    const s = setUp(options);
    await s.watch.probe();
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.reloads()).toBe(0);
    expect(s.reports.map((r) => r[0])).toEqual(["ipc_fallback_detected"]);
  });

  it("gives up after two reloads", async () => {
    const s = setUp({ history: { count: 2, lastAt: 0 } });
    await s.watch.probe();
    expect(s.reports.map((r) => r[0])).toEqual(["ipc_fallback_detected", "ipc_fallback_reload_exhausted"]);
  });

  it("reports recovery once when bytes come back after a reload, and ignores failed probes", async () => {
    const s = setUp({ answer: new ArrayBuffer(4096), history: { count: 1, lastAt: 0 } });
    await s.watch.probe();
    await s.watch.probe();
    expect(s.reports).toEqual([["ipc_fallback_recovered", { attempt: 1 }]]);
    const failing = new IpcFallbackWatch({
      invoke: () => Promise.reject("no router"),
      clock: systemClock,
      session: { getItem: () => null, setItem: () => {} },
      isBusy: () => false,
      isVisible: () => false,
      busyEndedAt: () => undefined,
      reload: () => {
        throw new Error("must not reload");
      },
      report: () => {
        throw new Error("must not report");
      },
    });
    await failing.probe();
  });
});
