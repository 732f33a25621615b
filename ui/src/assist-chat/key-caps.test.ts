import { describe, expect, it } from "vitest";
import { defaultConfig } from "../shortcuts/config";
import { activeBindings, keyCaps, matchesKey, readShortcutConfig, shownKey } from "./key-caps";

const press = (
  key: string,
  code: string,
  mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {},
) => ({
  key,
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("the key an action shows", () => {
  const config = readShortcutConfig(
    JSON.stringify({
      bindings: {
        assist: { action: "assist", key: "ctrl+alt+a", enabled: true },
        recap: { action: "recap", key: "ctrl+alt+e", enabled: false },
        followup: { action: "followup", key: "", enabled: true },
      },
    }),
  );

  it.each([
    ["an enabled binding", "assist", "ctrl+alt+a"],
    ["a disabled binding", "recap", "Disabled"],
    ["a binding without a key", "followup", "ctrl+shift+f"],
    ["a binding left at its default", "what-to-say", defaultConfig().bindings["what-to-say"]?.key],
  ])("%s", (_name, id, shown) => {
    const fallback =
      { assist: "ctrl+shift+a", recap: "ctrl+shift+e", followup: "ctrl+shift+f", "what-to-say": "ctrl+shift+s" }[id] ??
      "";
    expect(shownKey(config, id, fallback)).toBe(shown);
  });

  it("shows the fallback key when the configuration cannot be read", () => {
    expect(readShortcutConfig("{not json")).toBeNull();
    expect(readShortcutConfig('{"bindings": 3}')).toBeNull();
    expect(shownKey(null, "assist", "ctrl+shift+a")).toBe("ctrl+shift+a");
  });

  it("shows the fallback key for an action without a binding", () => {
    expect(shownKey({ bindings: {}, customActions: [] }, "recap", "ctrl+shift+e")).toBe("ctrl+shift+e");
  });

  it("reads the defaults when nothing is stored", () => {
    expect(readShortcutConfig(null)).toEqual(defaultConfig());
  });
});

describe("key caps", () => {
  it.each([
    ["cmd+shift+a", true, ["⌘", "⇧", "A"]],
    ["meta+alt+backslash", true, ["⌘", "⌥", "\\"]],
    ["ctrl+shift+slash", true, ["⌃", "⇧", "/"]],
    ["ctrl+shift+a", false, ["Ctrl", "Shift", "A"]],
    ["cmd+alt+up", false, ["Ctrl", "Alt", "↑"]],
    ["ctrl+f5", false, ["Ctrl", "F5"]],
    ["Ctrl+Space", false, ["Ctrl", "Space"]],
  ])("%s on macOS %s", (key, macos, caps) => {
    expect(keyCaps(key, macos)).toEqual(caps);
  });
});

describe("matching a key press", () => {
  it.each([
    ["ctrl+alt+a", press("a", "KeyA", { ctrlKey: true, altKey: true }), true],
    ["cmd+alt+a with Ctrl", press("a", "KeyA", { ctrlKey: true, altKey: true }), true],
    ["ctrl+alt+a with Meta", press("a", "KeyA", { metaKey: true, altKey: true }), true],
    ["ctrl+shift+a with Shift's capital", press("A", "KeyA", { ctrlKey: true, shiftKey: true }), true],
    ["ctrl+alt+a with an extra Shift", press("A", "KeyA", { ctrlKey: true, altKey: true, shiftKey: true }), false],
    ["ctrl+alt+a without Ctrl", press("a", "KeyA", { altKey: true }), false],
    ["ctrl+alt+a on another key", press("s", "KeyS", { ctrlKey: true, altKey: true }), false],
    ["ctrl+enter with Enter", press("Enter", "Enter", { ctrlKey: true }), true],
    ["ctrl+alt", press("Control", "ControlLeft", { ctrlKey: true, altKey: true }), false],
  ])("%s", (name, event, expected) => {
    expect(matchesKey(event, name.split(" ")[0] ?? "")).toBe(expected);
  });
});

describe("the bindings the window listens for", () => {
  it("keeps the enabled bindings that have a key", () => {
    const config = defaultConfig();
    config.bindings.recap = { action: "recap", key: "ctrl+alt+e", enabled: false };
    config.bindings.followup = { action: "followup", key: " ", enabled: true };
    expect(activeBindings(config, ["assist", "followup", "recap"])).toEqual([
      { actionId: "assist", key: config.bindings.assist?.key },
    ]);
    expect(activeBindings(null, ["assist"])).toEqual([]);
  });
});
