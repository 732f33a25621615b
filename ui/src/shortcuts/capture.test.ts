import { describe, expect, it } from "vitest";
import type { Capture, KeyPress } from "./capture";
import {
  arrowsAutomaticText,
  emptyCapture,
  keyPart,
  localSaveProblem,
  noKeyText,
  noModifierText,
  press,
} from "./capture";

const key = (code: string, keyText: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  code,
  key: keyText,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("the key's part", () => {
  it.each([
    ["KeyM", "M", "m"],
    ["Digit1", "!", "1"],
    ["F12", "F12", "f12"],
    ["F13", "F13", undefined],
    ["ArrowLeft", "ArrowLeft", "left"],
    ["Escape", "Escape", "esc"],
    ["Enter", "Enter", "return"],
    ["Backquote", "`", "grave"],
    ["Backslash", "\\", "backslash"],
    ["ShiftLeft", "Shift", undefined],
    ["ControlRight", "Control", undefined],
    ["", "+", "plus"],
  ])("%s (%j) is %j", (code, keyText, part) => {
    expect(keyPart({ code, key: keyText })).toBe(part);
  });
});

describe("capturing a combination", () => {
  const ctrlShift = { ctrlKey: true, shiftKey: true };
  const rows: [string, string, KeyPress, boolean, Capture][] = [
    ["Ctrl+Shift+K", "recap", key("KeyK", "K", ctrlShift), false, { parts: ["ctrl", "shift", "k"], complete: true }],
    [
      "Super+Alt+M on Linux",
      "recap",
      key("KeyM", "m", { metaKey: true, altKey: true }),
      false,
      { parts: ["ctrl", "alt", "m"], complete: true },
    ],
    ["Cmd+M on macOS", "recap", key("KeyM", "m", { metaKey: true }), true, { parts: ["cmd", "m"], complete: true }],
    ["a key alone", "recap", key("KeyM", "m"), false, { parts: [], complete: false, message: noKeyText }],
    [
      "modifiers alone",
      "recap",
      key("ShiftLeft", "Shift", ctrlShift),
      false,
      { parts: ["ctrl", "shift"], complete: false },
    ],
    [
      "Move Window: modifiers",
      "move_window",
      key("AltLeft", "Alt", { altKey: true }),
      false,
      { parts: ["alt"], complete: true, message: undefined },
    ],
    [
      "Move Window: an arrow",
      "move_window",
      key("ArrowUp", "ArrowUp", { ctrlKey: true }),
      false,
      { parts: ["ctrl"], complete: true, message: arrowsAutomaticText },
    ],
    [
      "Move Window: no modifier",
      "move_window",
      key("KeyK", "k"),
      false,
      { parts: [], complete: false, message: noModifierText },
    ],
  ];
  it.each(rows)("%s", (_, action, event, macos, expected) => {
    expect(press(emptyCapture, event, action, macos)).toEqual(expected);
  });

  it("keeps a finished combination when modifiers alone are pressed afterwards", () => {
    const done = press(emptyCapture, key("KeyK", "K", { ctrlKey: true }), "recap", false);
    expect(press(done, key("AltLeft", "Alt", { altKey: true }), "recap", false)).toBe(done);
    expect(press(done, key("KeyJ", "j", { altKey: true }), "recap", false).parts).toEqual(["alt", "j"]);
  });
});

describe("checks before saving", () => {
  it.each([
    ["move_window", ["shift"], undefined],
    ["move_window", [], "Move Window needs at least one modifier"],
    ["clear_chat", ["ctrl"], "Shortcut must have at least one modifier and one key"],
    ["clear_chat", ["cmd", "shift"], "Shortcut must have at least one modifier and one key"],
    ["clear_chat", ["ctrl", "f13"], "Invalid shortcut combination"],
    ["clear_chat", ["ctrl", "alt", "r"], undefined],
  ])("%s %j: %j", (action, parts, problem) => {
    expect(localSaveProblem(action, parts)).toBe(problem);
  });
});
