import { describe, expect, it } from "vitest";
import type { BellStorage } from "./bell-store";
import { createBellStore } from "./bell-store";
import type { BellNotification, NotificationInput } from "./notifications";
import { maxAgeMs, notificationsKey } from "./notifications";

const start = 1_800_000_000_000;

function memory(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  const writes: string[] = [];
  const storage: BellStorage = {
    get: (key) => values.get(key) ?? null,
    set: (key, value) => {
      values.set(key, value);
      writes.push(key);
    },
  };
  const stored = () => JSON.parse(values.get(notificationsKey) ?? "null") as BellNotification[] | null;
  return { storage, writes, stored };
}

const zoom: NotificationInput = { kind: "meeting-detected", key: "zoom", title: "Zoom", cooldownMs: 300_000 };
const notice = (key: string): NotificationInput => ({ kind: "app-notice", key, title: key, cooldownMs: 60_000 });

function setUp(initial: Record<string, string> = {}) {
  const m = memory(initial);
  let now = start;
  const store = createBellStore(m.storage, () => now);
  return { ...m, store, advance: (ms: number) => (now += ms) };
}

describe("the bell store", () => {
  it("reads the stored list once and writes every change back at once", () => {
    const kept = { id: "k", kind: "app-notice", key: "k", title: "Kept", createdAt: start - 1, read: true };
    const t = setUp({ [notificationsKey]: JSON.stringify([kept, { broken: true }]) });
    expect(t.store.list()).toEqual([kept]);
    expect(t.writes).toEqual([]);
    expect(t.store.add(zoom)).toBe(true);
    expect(t.stored()?.map((e) => e.title)).toEqual(["Zoom", "Kept"]);
  });

  it("records two detections of zoom within 5 minutes once", () => {
    const t = setUp();
    expect(t.store.add(zoom)).toBe(true);
    t.advance(4 * 60_000);
    expect(t.store.add(zoom)).toBe(false);
    expect(t.writes).toHaveLength(1);
    t.advance(60_000);
    expect(t.store.add(zoom)).toBe(true);
    expect(t.store.list()).toHaveLength(2);
  });

  it("records a repeated notice within 60 s with the same id once", () => {
    const t = setUp();
    t.store.add(notice("mode-save-failed"));
    t.advance(59_999);
    expect(t.store.add(notice("mode-save-failed"))).toBe(false);
    expect(t.store.add(notice("other"))).toBe(true);
    expect(t.store.list().map((e) => e.key)).toEqual(["other", "mode-save-failed"]);
  });

  it("marks one or all read, and clears, telling subscribers each time", () => {
    const t = setUp();
    let told = 0;
    const stop = t.store.subscribe(() => (told += 1));
    t.store.add(notice("a"));
    t.advance(1);
    t.store.add(notice("b"));
    const [b, a] = t.store.list();
    t.store.markRead(a?.id ?? "");
    expect(t.store.list().map((e) => e.read)).toEqual([false, true]);
    t.store.markRead(a?.id ?? "");
    t.store.markRead("no-such-id");
    expect(told).toBe(3);
    t.store.markAllRead();
    expect(t.stored()?.every((e) => e.read)).toBe(true);
    t.store.markAllRead();
    expect(told).toBe(4);
    expect(b?.key).toBe("b");
    t.store.clear();
    expect(t.store.list()).toEqual([]);
    expect(t.stored()).toEqual([]);
    stop();
    t.store.add(notice("c"));
    expect(told).toBe(5);
  });

  it("drops entries past 30 days at the next change", () => {
    const t = setUp();
    t.store.add(notice("old"));
    t.advance(maxAgeMs);
    expect(t.store.list()).toHaveLength(1);
    t.store.add(notice("new"));
    expect(t.store.list().map((e) => e.key)).toEqual(["new"]);
  });
});
