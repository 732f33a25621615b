import { describe, expect, it } from "vitest";
import type { PromptInputs } from "./restart-prompt";
import { installedVersion, promptVersion, snooze, snoozeMs } from "./restart-prompt";
import type { UpdateState } from "./state";

const ready: UpdateState = { phase: "ready", version: "1.2.0" };
const base: PromptInputs = {
  selfUpdate: true,
  state: ready,
  meetingRunning: false,
  snoozes: new Map(),
  restartedIn: null,
  now: 1_000_000,
};

describe("promptVersion", () => {
  const snoozed = snooze(new Map(), "1.2.0", 1_000_000);
  const refused: UpdateState = { phase: "ready", version: "1.2.0", message: "Restart after your meeting to update." };

  it.each<[string, Partial<PromptInputs>, string | null]>([
    ["a ready update", {}, "1.2.0"],
    ["self-update not known yet", { selfUpdate: null }, null],
    ["no self-update", { selfUpdate: false }, null],
    ["a download", { state: { phase: "downloading", percent: 40 } }, null],
    ["an install", { state: { phase: "applying", version: "1.2.0" } }, null],
    ["a meeting", { meetingRunning: true }, null],
    ["a snoozed version", { snoozes: snoozed }, null],
    ["a snoozed version just before the snooze ends", { snoozes: snoozed, now: 1_000_000 + snoozeMs - 1 }, null],
    ["a snoozed version when the snooze ended", { snoozes: snoozed, now: 1_000_000 + snoozeMs }, "1.2.0"],
    [
      "a newer version than the snoozed one",
      { snoozes: snoozed, state: { phase: "ready", version: "1.3.0" } },
      "1.3.0",
    ],
    ["a restart pressed for it", { restartedIn: ready }, null],
    ["a restart pressed, then ready again after the install", { restartedIn: ready, state: { ...ready } }, null],
    ["a restart pressed for an older version", { restartedIn: { phase: "ready", version: "1.1.9" } }, "1.2.0"],
    ["a restart refused with a message", { restartedIn: ready, state: refused }, "1.2.0"],
    ["a restart pressed on the refusal itself", { restartedIn: refused, state: refused }, null],
    ["a restart refused while a meeting runs", { restartedIn: ready, state: refused, meetingRunning: true }, null],
  ])("with %s: %s", (_name, change, version) => {
    expect(promptVersion({ ...base, ...change })).toBe(version);
  });
});

describe("snooze", () => {
  it("puts off one version and keeps the others", () => {
    const first = snooze(new Map(), "1.2.0", 10);
    const second = snooze(first, "1.3.0", 20);
    expect([...second]).toEqual([
      ["1.2.0", 10 + snoozeMs],
      ["1.3.0", 20 + snoozeMs],
    ]);
    expect(first.has("1.3.0")).toBe(false);
  });
});

describe("installedVersion", () => {
  it.each([
    ["1.2.0", "1.2.0", "1.2.0"],
    ["1.2.0", "1.1.76", null],
    [null, "1.2.0", null],
    ["", "", null],
  ])("installing %s, running %s: %s", (taken, running, shown) => {
    expect(installedVersion(taken, running)).toBe(shown);
  });
});
