import { describe, expect, it } from "vitest";
import { bannerText, bannerView } from "./banner";
import type { UpdatePolicy } from "./policy";
import type { UpdateState } from "./state";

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
const idle: UpdateState = { phase: "idle" };

describe("bannerView", () => {
  it.each<[string, UpdatePolicy | null, boolean | null]>([
    ["no policy yet", null, false],
    ["no update", { ...available, updateAvailable: false }, false],
    ["self-update", available, true],
  ])("is hidden with %s", (_name, policy, selfUpdate) => {
    expect(bannerView(policy, selfUpdate, idle)).toBeNull();
  });

  it.each<[string, boolean | null, UpdateState, string, string, boolean]>([
    ["idle", false, idle, bannerText, "Update now", false],
    ["self-update not known yet", null, idle, bannerText, "Update now", false],
    ["downloading", false, { phase: "downloading", percent: 12 }, bannerText, "Downloading… 12%", true],
    ["applying", false, { phase: "applying", version: "1.2.0" }, bannerText, "Restarting…", true],
    ["failed", false, { phase: "error", message: "Update failed." }, "Update failed.", "Update now", false],
  ])("%s", (_name, selfUpdate, state, text, buttonLabel, disabled) => {
    expect(bannerView(available, selfUpdate, state)).toEqual({ text, buttonLabel, disabled });
  });
});
