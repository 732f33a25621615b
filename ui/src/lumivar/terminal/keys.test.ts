import { describe, expect, it } from "vitest";
import { clipboardKey, rightClickAction } from "./keys";

const key = (k: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "shiftKey" | "altKey", boolean>> = {}) => ({
  type: "keydown",
  key: k,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

describe("clipboardKey", () => {
  it.each([
    ["linux", key("c", { ctrlKey: true }), false, undefined],
    ["linux", key("c", { ctrlKey: true }), true, "copy"],
    ["linux", key("C", { ctrlKey: true, shiftKey: true }), false, "copy"],
    ["linux", key("v", { ctrlKey: true }), false, "paste"],
    ["linux", key("V", { ctrlKey: true, shiftKey: true }), false, "paste"],
    ["linux", key("Insert", { shiftKey: true }), false, "paste"],
    ["linux", key("Insert", { ctrlKey: true, shiftKey: true }), false, undefined],
    ["linux", key("c", { metaKey: true }), true, undefined],
    ["linux", key("c", { ctrlKey: true, altKey: true }), true, undefined],
    ["linux", key("d", { ctrlKey: true }), true, undefined],
    ["macos", key("c", { metaKey: true }), true, "copy"],
    ["macos", key("c", { metaKey: true }), false, undefined],
    ["macos", key("v", { metaKey: true }), false, "paste"],
    ["macos", key("c", { ctrlKey: true }), true, undefined],
    ["macos", key("v", { ctrlKey: true }), false, undefined],
  ])("%s %j with a selection %s → %s", (platform, event, selected, action) => {
    expect(clipboardKey(event, platform, selected)).toBe(action);
  });

  it("acts on key presses only", () => {
    expect(clipboardKey({ ...key("v", { ctrlKey: true }), type: "keyup" }, "linux", false)).toBeUndefined();
    expect(clipboardKey({ ...key("v", { ctrlKey: true }), type: "keypress" }, "linux", false)).toBeUndefined();
  });
});

describe("rightClickAction", () => {
  it("copies a selection and pastes without one", () => {
    expect(rightClickAction(true)).toBe("copy");
    expect(rightClickAction(false)).toBe("paste");
  });
});
