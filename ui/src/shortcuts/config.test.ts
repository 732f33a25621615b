import { describe, expect, it, vi } from "vitest";
import { createSettingsStore } from "../shell/settings-store";
import type { ShortcutConfig } from "./config";
import {
  catalogue,
  conflictsOf,
  defaultConfig,
  displayKey,
  isValidKeyText,
  listedActions,
  loadConfig,
  saveConfig,
  storageKey,
} from "./config";

function memoryStore(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return createSettingsStore(
    {
      getItem: (k) => data.get(k) ?? null,
      setItem: (k, v) => void data.set(k, v),
      removeItem: (k) => void data.delete(k),
    },
    undefined,
  );
}

describe("the stored shortcut configuration", () => {
  it("is the defaults when nothing is stored: every catalogue action enabled with its key", () => {
    const log = vi.fn();
    const config = loadConfig(memoryStore(), log);
    expect(Object.keys(config.bindings)).toEqual(catalogue.map((a) => a.id));
    expect(config.bindings.system_audio).toEqual({ action: "system_audio", key: "ctrl+alt+m", enabled: true });
    expect(config.customActions).toEqual([]);
    expect(log).not.toHaveBeenCalled();
  });

  it.each([
    ["not JSON", "{bindings"],
    ["not a configuration", JSON.stringify([1, 2])],
  ])("gives the defaults and logs when the stored text is %s", (_, text) => {
    const log = vi.fn();
    expect(loadConfig(memoryStore({ [storageKey]: text }), log)).toEqual(defaultConfig());
    expect(log.mock.calls[0]?.[0]).toBe("Failed to get shortcuts config:");
  });

  it("lays stored bindings over the defaults, keeps custom actions and drops the removed actions", () => {
    const stored = {
      bindings: {
        recap: { action: "recap", key: "ctrl+alt+9", enabled: false },
        screenshot: { action: "screenshot", key: "ctrl+alt+p", enabled: true },
        mine: { action: "mine", key: "ctrl+alt+y", enabled: true },
        broken: { action: "broken", enabled: true },
      },
      customActions: [
        { id: "mine", name: "Mine", description: "Mine", defaultKey: "ctrl+alt+y" },
        { id: "focus_input", name: "Focus", description: "", defaultKey: "" },
      ],
    };
    const store = memoryStore({ [storageKey]: JSON.stringify(stored) });
    const config = loadConfig(store, vi.fn());
    expect(config.bindings.recap).toEqual({ action: "recap", key: "ctrl+alt+9", enabled: false });
    expect(config.bindings.toggle_window?.key).toBe("ctrl+alt+backslash");
    expect(config.bindings.screenshot).toBeUndefined();
    expect(config.bindings.broken).toBeUndefined();
    expect(config.customActions.map((a) => a.id)).toEqual(["mine"]);
    expect(listedActions(config).at(-1)?.name).toBe("Mine");

    saveConfig(store, {
      ...config,
      bindings: { ...config.bindings, screenshot: { action: "screenshot", key: "x", enabled: true } },
    });
    const saved = JSON.parse(store.get(storageKey) ?? "") as ShortcutConfig;
    expect(saved.bindings.screenshot).toBeUndefined();
    expect(saved.bindings.mine?.key).toBe("ctrl+alt+y");
  });

  it("has default keys that are valid and conflict with nothing", () => {
    const config = defaultConfig();
    for (const action of catalogue) {
      if (action.id !== "move_window") expect(isValidKeyText(action.defaultKey)).toBe(true);
      expect(conflictsOf(config, action.id, action.defaultKey)).toEqual([]);
    }
  });
});

describe("key texts", () => {
  it.each([
    ["ctrl+alt+m", true],
    ["CTRL+Shift+F12", true],
    ["alt+bracketleft", true],
    ["cmd+shift", true],
    ["m", false],
    ["ctrl", false],
    ["shift+f13", false],
    ["ctrl+hyper", false],
    ["", false],
  ])("%j is valid: %s", (key, valid) => {
    expect(isValidKeyText(key)).toBe(valid);
  });

  it.each([
    ["toggle_window", "ctrl+alt+backslash", "Ctrl+Alt+Backslash"],
    ["move_window", "ctrl+alt+shift", "Ctrl+Alt+Shift + (← ↑ ↓ →)"],
    ["recap", "cmd+shift+e", "Cmd+Shift+E"],
  ])("%s with %j shows as %j", (id, key, shown) => {
    expect(displayKey(id, key)).toBe(shown);
  });
});

describe("conflicts", () => {
  const config: ShortcutConfig = {
    bindings: {
      ...defaultConfig().bindings,
      screenshot: { action: "screenshot", key: "ctrl+alt+e", enabled: true },
    },
    customActions: [],
  };

  it("names the other enabled actions with the same key, case aside", () => {
    expect(conflictsOf(config, "toggle_window", "CTRL+ALT+E")).toEqual(["Recap"]);
    expect(conflictsOf(config, "recap", "ctrl+alt+e")).toEqual([]);
  });

  it("ignores disabled bindings and the removed actions", () => {
    const disabled = {
      ...config,
      bindings: { ...config.bindings, recap: { action: "recap", key: "ctrl+alt+e", enabled: false } },
    };
    expect(conflictsOf(disabled, "toggle_window", "ctrl+alt+e")).toEqual([]);
  });
});
