import { describe, expect, it } from "vitest";
import type { PermissionId, PermissionState } from "./catalogue";
import { catalogue } from "./catalogue";
import { firstMissing, goesToSettings, nextMissing, panelNeeded, readStatus, statusText } from "./rules";

const status = (entries: Partial<Record<PermissionId, PermissionState>>) =>
  new Map(Object.entries(entries) as [PermissionId, PermissionState][]);
const allDenied = status(Object.fromEntries(catalogue.map((e) => [e.id, "not_determined"])));
const byId = (id: PermissionId) => catalogue.find((e) => e.id === id)!;
const index = (id: PermissionId) => catalogue.findIndex((e) => e.id === id);

describe("the permissions gate", () => {
  it.each([
    ["everything granted", status({}), false, false],
    ["restart pending counts as allowed", status({ system_audio: "restart_required" }), false, false],
    ["required allowed, rest missing, done key set", status({ files: "denied", accessibility: "denied" }), true, false],
    ["required allowed, rest missing, no done key", status({ files: "denied" }), false, true],
    ["microphone missing, done key set", status({ microphone: "denied" }), true, true],
  ])("%s: panel needed is %s", (_name, map, done, needed) => {
    expect(panelNeeded(map, done)).toBe(needed);
  });
});

describe("the next missing permission", () => {
  it.each([
    ["from the microphone, system audio missing", status({ system_audio: "denied" }), "microphone", "system_audio"],
    ["wraps around", status({ microphone: "denied", files: "granted" }), "media_library", "microphone"],
    ["skips the current one", status({ notifications: "denied" }), "notifications", undefined],
    ["skips allowed ones", status({ accessibility: "granted", files: "denied" }), "screen_recording", "files"],
  ])("%s", (_name, map, from, next) => {
    const found = nextMissing(map, index(from as PermissionId));
    expect(found === undefined ? undefined : catalogue[found]!.id).toBe(next);
  });

  it("starts at the first missing one, or the first of all", () => {
    expect(firstMissing(status({ notifications: "denied" }))).toBe(index("notifications"));
    expect(firstMissing(status({}))).toBe(0);
    expect(firstMissing(allDenied)).toBe(0);
  });
});

describe("where acting goes", () => {
  it.each([
    ["microphone", "denied", false, true, "Turned off"],
    ["screen_recording", "denied", false, true, "Off in System Settings"],
    ["microphone", "not_determined", false, false, "Not set up"],
    ["microphone", "not_determined", true, false, "Not set up"],
    ["accessibility", "not_determined", true, true, "Waiting for you"],
    ["notifications", "denied", true, true, "Turned off"],
  ] as const)("%s %s (asked: %s) goes to settings: %s", (id, state, asked, settings, text) => {
    const askedSet = new Set<PermissionId>(asked ? [id] : []);
    expect(goesToSettings(byId(id), state, askedSet)).toBe(settings);
    expect(statusText(byId(id), state, askedSet)).toBe(text);
  });

  it("reads only known ids and states", () => {
    expect([
      ...readStatus([{ id: "microphone", state: "denied" }, { id: "camera", state: "denied" }, { id: "files" }, 3]),
    ]).toEqual([["microphone", "denied"]]);
  });
});
