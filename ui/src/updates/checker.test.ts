import type { MockInstance } from "vitest";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PolicyChecker } from "./checker";
import { downloadPageIntervalMs, focusGapMs, selfUpdateIntervalMs, startPolicyChecker } from "./checker";
import { deferred, FakeUpdater, Refuse } from "./fake-updater";
import type { UpdatePolicy } from "./policy";
import { lastPolicyKey } from "./policy";

const policy = (o: Partial<UpdatePolicy> = {}): UpdatePolicy => ({
  updateAvailable: true,
  latestVersion: "1.2.0",
  currentVersion: "1.1.76",
  notes: "",
  downloadUrl: null,
  silent: false,
  mandatory: false,
  reloginRequiredVersion: null,
  ...o,
});

interface Run {
  fake: FakeUpdater;
  checker: PolicyChecker;
  applied: UpdatePolicy[];
  focus: () => void;
  online: () => void;
  listening: () => number;
}

let warn: MockInstance<typeof console.warn>;
beforeEach(() => {
  vi.useFakeTimers();
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  warn.mockRestore();
});

function start(fake: FakeUpdater, o: { selfUpdate?: boolean; stored?: string } = {}): Run {
  const applied: UpdatePolicy[] = [];
  const focusListeners = new Set<() => void>();
  const onlineListeners = new Set<() => void>();
  if (o.stored !== undefined) fake.items.set(lastPolicyKey, o.stored);
  fake.answer("get_app_version", fake.handlers.get("get_app_version") ?? "1.1.76");
  const deps = fake.deps();
  const checker = startPolicyChecker({
    invoke: deps.invoke,
    now: () => Date.now(),
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    getItem: (key) => fake.items.get(key) ?? null,
    setItem: (key, value) => fake.items.set(key, value),
    onFocus: (listener) => {
      focusListeners.add(listener);
      return () => focusListeners.delete(listener);
    },
    onOnline: (listener) => {
      onlineListeners.add(listener);
      return () => onlineListeners.delete(listener);
    },
    selfUpdateSupported: () => Promise.resolve(o.selfUpdate ?? false),
    hasPolicy: () => applied.length > 0,
    apply: (p) => applied.push(p),
  });
  return {
    fake,
    checker,
    applied,
    focus: () => focusListeners.forEach((l) => l()),
    online: () => onlineListeners.forEach((l) => l()),
    listening: () => focusListeners.size + onlineListeners.size,
  };
}

const checks = (run: Run) => run.fake.count("check_update_policy");
const flush = () => vi.advanceTimersByTimeAsync(0);

describe("the policy checker", () => {
  it("checks at once, stores and applies the answer", async () => {
    const run = start(new FakeUpdater().answer("check_update_policy", policy()));
    await flush();
    expect(run.fake.argsOf("check_update_policy")).toEqual([{ platformOverride: null, versionOverride: null }]);
    expect(run.applied).toEqual([policy()]);
    expect(JSON.parse(run.fake.items.get(lastPolicyKey) ?? "null")).toEqual(policy());
  });

  it.each([
    ["without self-update", false, downloadPageIntervalMs],
    ["with self-update", true, selfUpdateIntervalMs],
  ])("checks again on its interval %s", async (_name, selfUpdate, interval) => {
    const run = start(new FakeUpdater().answer("check_update_policy", policy()), { selfUpdate });
    await flush();
    await vi.advanceTimersByTimeAsync(interval - 1);
    expect(checks(run)).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks(run)).toBe(2);
    await vi.advanceTimersByTimeAsync(interval);
    expect(checks(run)).toBe(3);
  });

  it("uses the stored policy at once when it was answered for the running version", async () => {
    const stored = policy({ currentVersion: "1.1.76", latestVersion: "1.1.80" });
    const answer = deferred<unknown>();
    const run = start(
      new FakeUpdater().answer("check_update_policy", () => answer.promise),
      {
        stored: JSON.stringify(stored),
      },
    );
    await flush();
    expect(run.applied).toEqual([stored]);
    answer.resolve(policy());
    await flush();
    expect(run.applied).toEqual([stored, policy()]);
  });

  it("ignores a policy stored for an older version until a fresh check arrives", async () => {
    const answer = deferred<unknown>();
    const run = start(
      new FakeUpdater().answer("check_update_policy", () => answer.promise),
      {
        stored: JSON.stringify(policy({ currentVersion: "1.1.75" })),
      },
    );
    await flush();
    expect(run.applied).toEqual([]);
    answer.resolve(policy());
    await flush();
    expect(run.applied).toEqual([policy()]);
  });

  it("leaves the stored policy out when a fresh one came first", async () => {
    const version = deferred<unknown>();
    const fake = new FakeUpdater()
      .answer("check_update_policy", policy())
      .answer("get_app_version", () => version.promise);
    const run = start(fake, { stored: JSON.stringify(policy({ latestVersion: "1.1.80" })) });
    await flush();
    version.resolve("1.1.76");
    await flush();
    expect(run.applied).toEqual([policy()]);
  });

  it("retries failed checks after 30, 60, 120 and 240 s, then every 300 s", async () => {
    const run = start(
      new FakeUpdater().answer("check_update_policy", new Refuse("update policy HTTP 502 Bad Gateway")),
    );
    await flush();
    expect(warn).toHaveBeenCalledWith("[Updater] policy check failed:", "update policy HTTP 502 Bad Gateway");
    for (const wait of [30_000, 60_000, 120_000, 240_000, 300_000, 300_000]) {
      const before = checks(run);
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(checks(run)).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(checks(run)).toBe(before + 1);
    }
  });

  it("starts the back-off over after a success", async () => {
    const fake = new FakeUpdater().answer("check_update_policy", new Refuse("offline"));
    const run = start(fake);
    await flush();
    await vi.advanceTimersByTimeAsync(30_000);
    fake.answer("check_update_policy", policy());
    await vi.advanceTimersByTimeAsync(60_000);
    expect(checks(run)).toBe(3);
    fake.answer("check_update_policy", new Refuse("offline"));
    run.online();
    await flush();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(checks(run)).toBe(5);
  });

  it.each([
    ["an empty answer", null],
    ["an answer that is not a policy", { updateAvailable: "yes" }],
  ])("counts %s as a failure", async (_name, answer) => {
    const run = start(new FakeUpdater().answer("check_update_policy", answer));
    await flush();
    expect(run.applied).toEqual([]);
    expect(run.fake.items.has(lastPolicyKey)).toBe(false);
    expect(warn.mock.calls.some((c) => c[0] === "[Updater] policy check failed:")).toBe(true);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(checks(run)).toBe(2);
  });

  it("drops a check asked for while one runs", async () => {
    const answer = deferred<unknown>();
    const run = start(new FakeUpdater().answer("check_update_policy", () => answer.promise));
    run.checker.check();
    run.online();
    expect(checks(run)).toBe(1);
    answer.resolve(policy());
    await flush();
    run.checker.check();
    expect(checks(run)).toBe(2);
  });

  it("checks on focus only when the last answer is 5 minutes old, without self-update", async () => {
    const run = start(new FakeUpdater().answer("check_update_policy", policy()));
    await flush();
    await vi.advanceTimersByTimeAsync(focusGapMs - 1);
    run.focus();
    expect(checks(run)).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    run.focus();
    expect(checks(run)).toBe(2);
  });

  it("checks on every focus with self-update", async () => {
    const run = start(new FakeUpdater().answer("check_update_policy", policy()), { selfUpdate: true });
    await flush();
    run.focus();
    expect(checks(run)).toBe(2);
  });

  it("checks on focus after a failure however recent", async () => {
    const run = start(new FakeUpdater().answer("check_update_policy", new Refuse("offline")));
    await flush();
    run.focus();
    expect(checks(run)).toBe(2);
  });

  it("checks at once when the computer comes back online", async () => {
    const run = start(new FakeUpdater().answer("check_update_policy", policy()));
    await flush();
    run.online();
    expect(checks(run)).toBe(2);
  });

  it("stops: no timers, no listeners, and a late answer is dropped", async () => {
    const answer = deferred<unknown>();
    const run = start(new FakeUpdater().answer("check_update_policy", () => answer.promise));
    await flush();
    run.checker.stop();
    answer.resolve(policy());
    await flush();
    expect(run.applied).toEqual([]);
    expect(run.listening()).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    run.checker.check();
    await vi.advanceTimersByTimeAsync(downloadPageIntervalMs * 2);
    expect(checks(run)).toBe(1);
  });
});
