import { describe, expect, it } from "vitest";
import { createSettingsStore } from "../shell/settings-store";
import { hiddenEvents, hiddenEventsKey, parseHiddenEvents } from "./hidden-events";

describe("parseHiddenEvents", () => {
  it.each([
    [null, []],
    ["", []],
    ["not json", []],
    ['{"a": 1}', []],
    ['"a"', []],
    ["null", []],
    ['["a", "b"]', ["a", "b"]],
    ['["a", "", 3, null, {"id": "x"}, "b"]', ["a", "b"]],
  ])("%j holds %j", (stored, ids) => {
    expect(parseHiddenEvents(stored)).toEqual(ids);
  });
});

describe("hiddenEvents", () => {
  const setUp = () => {
    const data = new Map<string, string>();
    const target = new EventTarget();
    const storage = {
      getItem: (k: string) => data.get(k) ?? null,
      setItem: (k: string, v: string) => void data.set(k, v),
      removeItem: (k: string) => void data.delete(k),
    };
    const store = createSettingsStore(storage, target as unknown as Window);
    return { data, target, list: hiddenEvents(store, target) };
  };

  it("stores the ids as a JSON array and reads them back", () => {
    const { data, list } = setUp();
    list.write(["a", "b"]);
    expect(data.get(hiddenEventsKey)).toBe('["a","b"]');
    expect(list.read()).toEqual(["a", "b"]);
  });

  it("tells its listeners of this window's writes and of other windows' changes", () => {
    const { target, list } = setUp();
    let calls = 0;
    const stop = list.subscribe(() => calls++);
    list.write(["a"]);
    const other = Object.assign(new Event("storage"), { key: hiddenEventsKey, newValue: "[]" });
    target.dispatchEvent(other);
    const unrelated = Object.assign(new Event("storage"), { key: "something-else", newValue: "x" });
    target.dispatchEvent(unrelated);
    expect(calls).toBe(2);
    stop();
    list.write(["b"]);
    expect(calls).toBe(2);
  });
});
