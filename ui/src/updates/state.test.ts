import { describe, expect, it } from "vitest";
import type { UpdateState } from "./state";
import { progressPercent, updateButtonLabel } from "./state";

describe("updateButtonLabel", () => {
  it.each<[UpdateState, string]>([
    [{ phase: "idle" }, "Update now"],
    [{ phase: "downloading", percent: null }, "Downloading…"],
    [{ phase: "downloading", percent: 0 }, "Downloading… 0%"],
    [{ phase: "downloading", percent: 42 }, "Downloading… 42%"],
    [{ phase: "ready", version: "1.2.0" }, "Restart to update"],
    [{ phase: "ready", version: "1.2.0", message: "Restart after your meeting to update." }, "Restart to update"],
    [{ phase: "applying", version: "1.2.0" }, "Restarting…"],
    [{ phase: "error", message: "The update could not be downloaded. Brisvale will try again." }, "Update now"],
  ])("%o reads %s", (state, label) => {
    expect(updateButtonLabel(state, "Update now")).toBe(label);
  });
});

describe("progressPercent", () => {
  it.each([
    [{ downloaded: 0, total: 200 }, 0],
    [{ downloaded: 199, total: 200 }, 99],
    [{ downloaded: 200, total: 200 }, 100],
    [{ downloaded: 300, total: 200 }, 100],
    [{ downloaded: 50, total: null }, null],
    [{ downloaded: 50 }, null],
    [{ downloaded: 50, total: 0 }, null],
    [{ downloaded: 50, total: -5 }, null],
    [{ downloaded: "50", total: 100 }, null],
    [null, null],
  ])("%o gives %s", (payload, percent) => {
    expect(progressPercent(payload)).toBe(percent);
  });
});
