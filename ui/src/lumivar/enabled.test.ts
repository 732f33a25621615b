import { describe, expect, it } from "vitest";
import { createSettingsStore } from "../shell/settings-store";
import { isLumivarOn, lumivarEnabledEvent, lumivarEnabledKey, setLumivarEnabled } from "./enabled";

describe("isLumivarOn", () => {
  it.each([
    [null, true],
    ["true", true],
    ["", true],
    ["false", false],
  ])("reads %j as %s", (stored, on) => {
    expect(isLumivarOn(stored)).toBe(on);
  });
});

describe("setLumivarEnabled", () => {
  it.each([true, false])("stores %s and announces it in this window", (on) => {
    const values = new Map<string, string>();
    const store = createSettingsStore(
      {
        getItem: (k) => values.get(k) ?? null,
        setItem: (k, v) => values.set(k, v),
        removeItem: (k) => values.delete(k),
      },
      undefined,
    );
    const target = new EventTarget();
    const heard: unknown[] = [];
    target.addEventListener(lumivarEnabledEvent, (event) => {
      // The readers re-read the store when the event arrives, so it must already hold the value.
      heard.push([(event as CustomEvent<boolean>).detail, isLumivarOn(store.get(lumivarEnabledKey))]);
    });
    setLumivarEnabled(store, on, target);
    expect(heard).toEqual([[on, on]]);
    expect(values.get(lumivarEnabledKey)).toBe(on ? "true" : "false");
  });
});
