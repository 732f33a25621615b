import { describe, expect, it } from "vitest";
import { clearPerUserKeys, createSettingsStore } from "./settings-store";

describe("the settings store", () => {
  it("ignores storage errors", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
      removeItem: () => {
        throw new Error("denied");
      },
    };
    const store = createSettingsStore(broken, undefined);
    expect(store.get("theme")).toBeNull();
    expect(() => store.set("theme", "dark")).not.toThrow();
    expect(() => store.remove("theme")).not.toThrow();
  });

  it("removes one account's keys at sign-out and keeps the computer's", () => {
    const map = new Map([
      ["assist_profile", "{}"],
      ["theme", "dark"],
    ]);
    const store = createSettingsStore(
      {
        getItem: (k) => map.get(k) ?? null,
        setItem: (k, v) => map.set(k, v),
        removeItem: (k) => map.delete(k),
      },
      undefined,
    );
    clearPerUserKeys(store);
    expect([...map.keys()]).toEqual(["theme"]);
  });
});
