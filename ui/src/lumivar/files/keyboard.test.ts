import { describe, expect, it } from "vitest";
import type { KeyPress } from "./keyboard";
import { keyCommand } from "./keyboard";

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});
const list = { platform: "linux", inTextField: false, viewOpen: false };
const field = { ...list, inTextField: true };

describe("keyCommand", () => {
  it.each([
    [press("ArrowLeft", { altKey: true }), list, { kind: "back" }],
    [press("ArrowRight", { altKey: true }), field, { kind: "forward" }],
    [press("ArrowUp", { altKey: true }), list, { kind: "up" }],
    [press("d", { altKey: true }), field, { kind: "address" }],
    [press("l", { ctrlKey: true }), list, { kind: "address" }],
    [press("F4"), list, { kind: "address" }],
    [press("f", { ctrlKey: true }), list, { kind: "search" }],
    [press("F3"), field, { kind: "search" }],
    [press("F5"), field, { kind: "refresh" }],
    [press("N", { ctrlKey: true, shiftKey: true }), field, { kind: "new-folder" }],
    [press("Escape"), list, { kind: "escape" }],
    [press("a", { ctrlKey: true }), list, { kind: "select-all" }],
    [press("c", { metaKey: true }), { ...list, platform: "macos" }, { kind: "copy" }],
    [press("c", { metaKey: true }), list, undefined],
    [press("x", { ctrlKey: true }), list, { kind: "cut" }],
    [press("v", { ctrlKey: true }), list, { kind: "paste" }],
    [press("F2"), list, { kind: "rename" }],
    [press("Delete"), list, { kind: "delete", permanent: false }],
    [press("Delete", { shiftKey: true }), list, { kind: "delete", permanent: true }],
    [press("Enter"), list, { kind: "open" }],
    [press("Backspace"), list, { kind: "up" }],
    [press("ArrowDown", { shiftKey: true }), list, { kind: "move", how: "down", extend: true }],
    [press("Home"), list, { kind: "move", how: "home", extend: false }],
    [press("End"), list, { kind: "move", how: "end", extend: false }],
    [press("q"), list, { kind: "type", char: "q" }],
    [press("Q", { shiftKey: true }), list, { kind: "type", char: "Q" }],
    [press(" "), list, undefined],
    [press("a", { ctrlKey: true }), field, undefined],
    [press("Backspace"), field, undefined],
    [press("q"), field, undefined],
    [press("ArrowLeft", { altKey: true }), { ...list, viewOpen: true }, undefined],
  ])("%j in %j", (key, context, command) => {
    expect(keyCommand(key, context)).toEqual(command);
  });
});
