import { describe, expect, it } from "vitest";
import { isFullWindow, windowKind } from "./window-kind";

describe("window kinds", () => {
  it.each([
    ["main", { kind: "main" }, true],
    ["summary", { kind: "summary" }, true],
    ["dashboard", { kind: "dashboard" }, true],
    ["meeting-banner", { kind: "meeting-banner" }, false],
    ["mcp-notice", { kind: "mcp-notice" }, false],
    ["capture-overlay-2", { kind: "capture-overlay", monitorIndex: 2 }, false],
    ["capture-overlay-x", { kind: "capture-overlay", monitorIndex: 0 }, false],
    ["capture-overlay-", { kind: "capture-overlay", monitorIndex: 0 }, false],
    ["lumivar-web-1", { kind: "other", label: "lumivar-web-1" }, true],
  ])("%s", (label, kind, full) => {
    expect(windowKind(label)).toEqual(kind);
    expect(isFullWindow(windowKind(label))).toBe(full);
  });
});
