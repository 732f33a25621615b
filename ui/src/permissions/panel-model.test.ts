import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PermissionId, PermissionState } from "./catalogue";
import { catalogue } from "./catalogue";
import { advanceDelayMs, createPanelModel } from "./panel-model";

const status = (entries: Partial<Record<PermissionId, PermissionState>>) =>
  new Map(Object.entries(entries) as [PermissionId, PermissionState][]);
const idAt = (index: number) => catalogue[index]!.id;

function model(initial = status({ microphone: "not_determined", system_audio: "not_determined" })) {
  const calls: [string, unknown][] = [];
  const failing = new Set<string>();
  const toasts: string[] = [];
  const m = createPanelModel(
    {
      invoke: (cmd, args) => {
        calls.push([cmd, args]);
        return failing.has(cmd) ? Promise.reject("refused") : Promise.resolve(null);
      },
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      showErrorToast: (title) => toasts.push(title),
    },
    initial,
  );
  return { m, calls, failing, toasts };
}

describe("the set-up panel", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => vi.useRealTimers());

  it("moves from the microphone to system audio 0.7 s after it was granted", () => {
    const { m } = model();
    expect(idAt(m.getState().current)).toBe("microphone");
    m.setStatus(status({ microphone: "granted", system_audio: "not_determined" }));
    vi.advanceTimersByTime(advanceDelayMs - 1);
    expect(idAt(m.getState().current)).toBe("microphone");
    vi.advanceTimersByTime(1);
    expect(idAt(m.getState().current)).toBe("system_audio");
  });

  it("stays where the user moved meanwhile", () => {
    const { m } = model();
    m.setStatus(status({ microphone: "granted", system_audio: "not_determined" }));
    m.select(5);
    vi.advanceTimersByTime(advanceDelayMs);
    expect(m.getState().current).toBe(5);
  });

  it("asks macOS first, then opens the settings once acted on", async () => {
    const { m, calls } = model(status({ notifications: "not_determined" }));
    const notifications = catalogue.find((e) => e.id === "notifications")!;
    await m.act(notifications);
    await m.act(notifications);
    expect(calls).toEqual([
      ["request_permission", { id: "notifications" }],
      ["request_permission", { id: "notifications" }],
    ]);
    const accessibility = catalogue.find((e) => e.id === "accessibility")!;
    await m.act(accessibility);
    await m.act(accessibility);
    expect(calls.slice(2)).toEqual([
      ["request_permission", { id: "accessibility" }],
      ["open_permission_settings", { id: "accessibility" }],
    ]);
  });

  it("opens the settings pane when a request fails", async () => {
    const { m, calls, failing } = model();
    failing.add("request_permission");
    await m.act(catalogue[0]!);
    expect(calls).toEqual([
      ["request_permission", { id: "microphone" }],
      ["open_permission_settings", { id: "microphone" }],
    ]);
    expect(m.getState().asked.has("microphone")).toBe(true);
    expect(m.getState().pending).toBeUndefined();
  });

  it("restarts after resetting the microphone and explains a refused reset", async () => {
    const { m, calls, failing, toasts } = model();
    await m.reset(catalogue[0]!);
    expect(calls.map(([cmd]) => cmd)).toEqual(["reset_permission", "restart_for_permissions"]);
    failing.add("reset_permission");
    await m.reset(catalogue[2]!);
    expect(toasts).toEqual(["macOS didn't allow the reset"]);
    expect(calls.at(-1)).toEqual(["open_permission_settings", { id: "screen_recording" }]);
  });
});
