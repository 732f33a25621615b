import { describe, expect, it, vi } from "vitest";
import { BarVisibility, hiddenKey, panelBeforeHideKey } from "./bar-visibility";

function world(fail = false) {
  const done: string[] = [];
  const local = new Map<string, string>();
  const session = new Map<string, string>();
  const log = vi.fn();
  const bar = new BarVisibility({
    invoke: (cmd) => {
      done.push(cmd);
      return fail ? Promise.reject(new Error("no window")) : Promise.resolve(null);
    },
    setLocal: (key, value) => local.set(key, value),
    setSession: (key, value) => session.set(key, value),
    clearGeneralChat: () => done.push("clear chat"),
    pointerLeft: () => done.push("pointer left"),
    log,
  });
  return { bar, done, local, session, log };
}

describe("the bar's hide button", () => {
  it.each([
    ["with the panel open outside a meeting", true, false, "1", ["clear chat", "pointer left", "hide_current_window"]],
    ["with the panel closed during a meeting", false, true, "0", ["pointer left", "hide_current_window"]],
  ])("%s", async (_, panelOpen, meetingRunning, remembered, done) => {
    const w = world();
    await w.bar.hide({ panelOpen, meetingRunning });
    expect(w.session.get(panelBeforeHideKey)).toBe(remembered);
    expect(w.done).toEqual(done);
    expect(w.bar.hidden).toBe(true);
    expect(w.local.get(hiddenKey)).toBe("true");
  });

  it("a window that would not hide leaves the bar shown", async () => {
    const w = world(true);
    await w.bar.hide({ panelOpen: false, meetingRunning: true });
    expect(w.bar.hidden).toBe(false);
    expect(w.local.has(hiddenKey)).toBe(false);
    expect(w.log).toHaveBeenCalled();
  });
});

describe("the hidden flag", () => {
  it.each([
    [true, "true"],
    [false, "false"],
  ])("toggle-window-visibility %j stores %s", (payload, stored) => {
    const w = world();
    w.bar.toggled(payload);
    expect(w.local.get(hiddenKey)).toBe(stored);
  });

  it("ignores a payload that is no boolean, and window-restored clears it", () => {
    const w = world();
    w.bar.toggled(true);
    w.bar.toggled({ hidden: false });
    expect(w.bar.hidden).toBe(true);
    w.bar.restored();
    expect(w.bar.hidden).toBe(false);
    expect(w.local.get(hiddenKey)).toBe("false");
  });
});
