import { describe, expect, it } from "vitest";
import type { BellNotification, NotificationInput } from "./notifications";
import {
  addNotification,
  badgeText,
  bellLabel,
  maxAgeMs,
  maxEntries,
  pruneNotifications,
  readNotifications,
} from "./notifications";

const day = 86_400_000;
const now = 1_800_000_000_000;

const entry = (fields: Partial<BellNotification> = {}): BellNotification => ({
  id: "app-notice:k",
  kind: "app-notice",
  key: "k",
  title: "T",
  createdAt: now,
  read: false,
  ...fields,
});

const input = (fields: Partial<NotificationInput> = {}): NotificationInput => ({
  kind: "meeting-detected",
  key: "zoom",
  title: "Meeting detected in Zoom",
  body: "b",
  cooldownMs: 300_000,
  ...fields,
});

describe("readNotifications", () => {
  it.each([
    { name: "nothing stored", stored: null, ids: [] },
    { name: "not JSON", stored: "{oops", ids: [] },
    { name: "JSON but not a list", stored: '{"id":"a"}', ids: [] },
    { name: "an empty list", stored: "[]", ids: [] },
  ])("$name reads as empty", ({ stored, ids }) => {
    expect(readNotifications(stored, now).map((e) => e.id)).toEqual(ids);
  });

  it("drops entries of another shape and keeps the good ones with their optional body", () => {
    const good = entry({ id: "good", body: "text" });
    const noBody = entry({ id: "no-body" });
    const stored = JSON.stringify([
      good,
      noBody,
      { ...good, id: 7 },
      { ...good, kind: "weather" },
      { ...good, key: null },
      { ...good, title: undefined },
      { ...good, createdAt: "yesterday" },
      { ...good, read: "no" },
      { ...good, body: 3 },
      "text",
      null,
    ]);
    expect(readNotifications(stored, now)).toEqual([good, noBody]);
  });

  it("keeps only entries younger than 30 days, newest first, at most 50", () => {
    const stored = [
      entry({ id: "old", createdAt: now - maxAgeMs }),
      entry({ id: "almost", createdAt: now - maxAgeMs + 1 }),
      entry({ id: "new", createdAt: now - day }),
    ];
    expect(readNotifications(JSON.stringify(stored), now).map((e) => e.id)).toEqual(["new", "almost"]);

    const many = Array.from({ length: 60 }, (_, i) => entry({ id: `n${i}`, createdAt: now - i }));
    const read = readNotifications(JSON.stringify(many), now);
    expect(read).toHaveLength(maxEntries);
    expect(read[0]?.id).toBe("n0");
    expect(read.at(-1)?.id).toBe("n49");
  });
});

describe("addNotification", () => {
  it("puts a new unread entry first, with the time in its id when it has a cooldown", () => {
    const list = [entry({ id: "older", createdAt: now - 5 })];
    const next = addNotification(list, input(), now);
    expect(next?.[0]).toEqual({
      id: `meeting-detected:zoom:${now}`,
      kind: "meeting-detected",
      key: "zoom",
      title: "Meeting detected in Zoom",
      body: "b",
      createdAt: now,
      read: false,
    });
    expect(next?.map((e) => e.id)).toEqual([`meeting-detected:zoom:${now}`, "older"]);
  });

  it("without a cooldown the id is kind and key, and the same key is recorded once", () => {
    const update = input({ kind: "update-available", key: "1.3.0", cooldownMs: 0 });
    const once = addNotification([], update, now);
    expect(once?.[0]?.id).toBe("update-available:1.3.0");
    expect(addNotification(once ?? [], update, now + 100 * day)).toBeUndefined();
    expect(addNotification(once ?? [], { ...update, key: "1.4.0" }, now)?.length).toBe(2);
  });

  it.each([
    { name: "inside the cooldown", age: 299_999, recorded: false },
    { name: "at the cooldown", age: 300_000, recorded: true },
    { name: "past the cooldown", age: 400_000, recorded: true },
  ])("a second detection of the same app $name", ({ age, recorded }) => {
    const first = addNotification([], input(), now) ?? [];
    expect(addNotification(first, input(), now + age) !== undefined).toBe(recorded);
  });

  it("measures the cooldown from the newest entry of that kind and key only", () => {
    const list = [
      entry({ id: "a", kind: "meeting-detected", key: "zoom", createdAt: now - 400_000 }),
      entry({ id: "b", kind: "meeting-detected", key: "zoom", createdAt: now - 10_000 }),
      entry({ id: "c", kind: "meeting-detected", key: "teams", createdAt: now - 1 }),
      entry({ id: "d", kind: "app-notice", key: "zoom", createdAt: now - 1 }),
    ];
    expect(addNotification(list, input(), now)).toBeUndefined();
    expect(addNotification(list, input({ key: "meet" }), now)).toBeDefined();
  });

  it("a 51st notification drops the oldest one", () => {
    let list: BellNotification[] = [];
    for (let i = 0; i < maxEntries; i++) {
      list = addNotification(list, input({ kind: "app-notice", key: `k${i}`, cooldownMs: 60_000 }), now + i) ?? [];
    }
    expect(list).toHaveLength(maxEntries);
    const next = addNotification(list, input({ kind: "app-notice", key: "k50", cooldownMs: 60_000 }), now + 50);
    expect(next).toHaveLength(maxEntries);
    expect(next?.[0]?.key).toBe("k50");
    expect(next?.some((e) => e.key === "k0")).toBe(false);
    expect(next?.some((e) => e.key === "k1")).toBe(true);
  });

  it("ages out entries past 30 days when something is added", () => {
    const list = [entry({ id: "stale", createdAt: now - maxAgeMs - 1 })];
    expect(addNotification(list, input(), now)?.map((e) => e.id)).toEqual([`meeting-detected:zoom:${now}`]);
  });
});

describe("pruneNotifications", () => {
  it("keeps the order of entries made in the same millisecond", () => {
    const list = [entry({ id: "x" }), entry({ id: "y" }), entry({ id: "z", createdAt: now + 1 })];
    expect(pruneNotifications(list, now).map((e) => e.id)).toEqual(["z", "x", "y"]);
  });
});

describe("the bell button's texts", () => {
  it.each([
    { unread: 0, label: "Notifications", badge: "0" },
    { unread: 1, label: "Notifications, 1 unread", badge: "1" },
    { unread: 9, label: "Notifications, 9 unread", badge: "9" },
    { unread: 10, label: "Notifications, 10 unread", badge: "9+" },
  ])("$unread unread", ({ unread, label, badge }) => {
    expect(bellLabel(unread)).toBe(label);
    expect(badgeText(unread)).toBe(badge);
  });
});
