import { describe, expect, it } from "vitest";
import { hiddenAfterToggle, hiddenBarHint, isHiddenFlag, toggleKey } from "./bar-hidden";

const stored = (key: string, enabled: boolean) =>
  JSON.stringify({ bindings: { toggle_window: { action: "toggle_window", key, enabled } }, customActions: [] });

describe("the hidden assist bar's hint", () => {
  it.each([
    [null, false],
    ["false", false],
    ["true", true],
    ["TRUE", false],
  ])("stored %j is hidden: %s", (value, hidden) => {
    expect(isHiddenFlag(value)).toBe(hidden);
  });

  it.each([
    [false, true, true],
    [true, false, false],
    [true, null, true],
    [false, "true", false],
  ])("hidden %s after toggle-window-visibility %j is %s", (before, payload, after) => {
    expect(hiddenAfterToggle(before, payload)).toBe(after);
  });

  it.each([
    ["no stored configuration: the default key", null, "ctrl+alt+backslash"],
    ["a changed key", stored("ctrl+shift+h", true), "ctrl+shift+h"],
    ["a disabled shortcut", stored("ctrl+shift+h", false), undefined],
    ["an unreadable configuration: the default key", "{", "ctrl+alt+backslash"],
  ])("the toggle key with %s", (_, config, key) => {
    expect(toggleKey(config)).toBe(key);
  });

  it.each([
    [false, "ctrl+alt+backslash", false, undefined],
    [true, "ctrl+alt+backslash", false, "The assist bar is hidden. Press Ctrl + Alt + \\ to show it."],
    [true, "cmd+backslash", true, "The assist bar is hidden. Press ⌘ + \\ to show it."],
    [true, undefined, false, "The assist bar is hidden."],
  ])("hidden %s with %j (macOS %s): %j", (hidden, key, macos, hint) => {
    expect(hiddenBarHint(hidden, key, macos)).toBe(hint);
  });
});
