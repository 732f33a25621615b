import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Tips, suppressTitles, tipDelayMs, tipOpenEvent, tipSide } from "./tooltips";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function world() {
  const dispatched: unknown[] = [];
  const tips = new Tips({
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    dispatch: (event, detail) => dispatched.push([event, detail]),
  });
  return { tips, dispatched };
}

describe("the bar's tooltips", () => {
  it("open after 1000 ms of hovering and announce themselves", () => {
    const w = world();
    w.tips.hover("stop");
    vi.advanceTimersByTime(tipDelayMs - 1);
    expect(w.tips.open).toBeUndefined();
    vi.advanceTimersByTime(1);
    expect(w.tips.open).toBe("stop");
    expect(w.dispatched).toEqual([[tipOpenEvent, { id: "stop" }]]);
  });

  it("leaving before the delay opens nothing", () => {
    const w = world();
    w.tips.hover("stop");
    vi.advanceTimersByTime(500);
    w.tips.leave("stop");
    vi.advanceTimersByTime(5000);
    expect(w.tips.open).toBeUndefined();
  });

  it("one opening elsewhere closes this one", () => {
    const w = world();
    w.tips.hover("stop");
    vi.advanceTimersByTime(tipDelayMs);
    w.tips.opened("stop");
    expect(w.tips.open).toBe("stop");
    w.tips.opened("pause");
    expect(w.tips.open).toBeUndefined();
  });

  it("all close when the pointer leaves the bar or the window loses focus, a waiting one too", () => {
    const w = world();
    const changes = vi.fn();
    w.tips.subscribe(changes);
    w.tips.hover("stop");
    vi.advanceTimersByTime(tipDelayMs);
    w.tips.hover("pause");
    w.tips.closeAll();
    vi.advanceTimersByTime(5000);
    expect(w.tips.open).toBeUndefined();
    expect(changes).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["below", false, "below"],
    ["below", true, "above"],
    ["above", false, "above"],
    ["above", true, "above"],
  ] as const)("one wanted %s shows %s when docked is %s", (wanted, docked, side) => {
    expect(tipSide(wanted, docked)).toBe(side);
  });
});

describe("the browser's own title tooltips", () => {
  it("give their text to data-original-title", () => {
    document.body.innerHTML = `<button title="Stop">x</button><span title="">y</span><p>z</p>`;
    suppressTitles(document);
    expect(document.body.innerHTML).toBe(
      `<button data-original-title="Stop">x</button><span data-original-title="">y</span><p>z</p>`,
    );
  });
});
