import { describe, expect, it } from "vitest";
import type { UpdatePolicy, UpdateState } from "../updates";
import type { ButtonIndicator, UpdateMenuEntry } from "./update-indicator";
import { updateMenuEntry, userButtonIndicator } from "./update-indicator";

const available: UpdatePolicy = {
  updateAvailable: true,
  latestVersion: "1.2.0",
  currentVersion: "1.1.76",
  notes: "",
  downloadUrl: null,
  silent: false,
  mandatory: false,
  reloginRequiredVersion: null,
};
const noUpdate: UpdatePolicy = { ...available, updateAvailable: false, latestVersion: null };
const idle: UpdateState = { phase: "idle" };
const none: ButtonIndicator = { dot: null, ring: null, status: null };

describe("userButtonIndicator", () => {
  it.each<[string, UpdatePolicy | null, boolean | null, UpdateState, ButtonIndicator]>([
    ["no policy", null, false, idle, none],
    ["no update", noUpdate, false, idle, none],
    ["an update, installed by hand", available, false, idle, { ...none, dot: "Update available" }],
    ["an update, self-update not known yet", available, null, idle, { ...none, dot: "Update available" }],
    ["self-update, idle", available, true, idle, none],
    ["a download of unknown size", available, true, { phase: "downloading", percent: null }, { ...none, status: "0%" }],
    ["a download at 37%", available, true, { phase: "downloading", percent: 37 }, { ...none, ring: 37, status: "37%" }],
    [
      "a ready update",
      available,
      true,
      { phase: "ready", version: "1.2.0" },
      { dot: "Update ready", ring: null, status: "Restart to update" },
    ],
    [
      "a ready update with a message",
      available,
      true,
      { phase: "ready", version: "1.2.0", message: "Restart after your meeting to update." },
      { dot: "Update ready", ring: null, status: "Restart after your meeting to update." },
    ],
    [
      "an install",
      available,
      true,
      { phase: "applying", version: "1.2.0" },
      { ...none, ring: 100, status: "Updating…" },
    ],
    ["a failure", available, true, { phase: "error", message: "Nope." }, { ...none, status: "Nope." }],
  ])("with %s", (_name, policy, selfUpdate, state, expected) => {
    expect(userButtonIndicator({ policy, selfUpdate, state })).toEqual(expected);
  });
});

describe("updateMenuEntry", () => {
  it.each<[string, UpdatePolicy | null, boolean | null, UpdateState, UpdateMenuEntry | null]>([
    ["no policy", null, false, idle, null],
    ["no update", noUpdate, true, { phase: "ready", version: "1.2.0" }, null],
    [
      "an update, installed by hand",
      available,
      false,
      idle,
      { label: "New Update Available", badge: "v1.2.0", action: "settings" },
    ],
    [
      "an update, installed by hand, while a state says ready",
      available,
      false,
      { phase: "ready", version: "1.2.0" },
      { label: "New Update Available", badge: "v1.2.0", action: "settings" },
    ],
    [
      "no version named",
      { ...available, latestVersion: null },
      false,
      idle,
      { label: "New Update Available", badge: null, action: "settings" },
    ],
    [
      "self-update, idle",
      available,
      true,
      idle,
      { label: "New Update Available", badge: "v1.2.0", action: "settings" },
    ],
    [
      "self-update, downloading",
      available,
      true,
      { phase: "downloading", percent: 5 },
      { label: "Downloading… 5%", badge: "v1.2.0", action: "settings" },
    ],
    [
      "self-update, ready",
      available,
      true,
      { phase: "ready", version: "1.2.0" },
      { label: "Restart to update", badge: "v1.2.0", action: "restart" },
    ],
  ])("with %s", (_name, policy, selfUpdate, state, expected) => {
    expect(updateMenuEntry({ policy, selfUpdate, state })).toEqual(expected);
  });
});
