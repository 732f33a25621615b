import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PanelHeights, autoCloseMs } from "./panel-heights";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function world(options: { stored?: string | null; height?: number } = {}) {
  const heights: number[] = [];
  const caps: (number | undefined)[] = [];
  const held = { tour: false, overlay: false };
  let current = options.height ?? 90;
  const panel = new PanelHeights({
    resize: (h) => {
      heights.push(h);
      current = h;
      return Promise.resolve();
    },
    setPanelMax: (px) => caps.push(px),
    storedExpanded: () => options.stored ?? null,
    collapsed: 90,
    currentHeight: () => current,
    tourRunning: () => held.tour,
    overlayOpen: () => held.overlay,
    setTimer: (callback, ms) => setTimeout(callback, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
  });
  return { panel, heights, caps, held };
}

describe("the panel's open height", () => {
  it.each([
    [null, 600],
    ["2000", 860],
    ["100", 460],
    ["700", 700],
  ])("stored %j opens at %d", async (stored, height) => {
    const w = world({ stored });
    await w.panel.want(true);
    expect(w.heights).toEqual([height]);
  });

  it("an override replaces the stored height while set, and an open panel follows it", async () => {
    const w = world({ stored: "700" });
    await w.panel.want(true);
    await w.panel.setOverride(560);
    await w.panel.setOverride(undefined);
    expect(w.heights).toEqual([700, 560, 700]);
  });

  it("an override set while the panel is closed waits for the next opening", async () => {
    const w = world();
    await w.panel.setOverride(540);
    expect(w.heights).toEqual([]);
    await w.panel.want(true);
    expect(w.heights).toEqual([540]);
  });
});

describe("closing the panel", () => {
  it("closes 250 ms after the panel is no longer wanted, to the bar's height", async () => {
    const w = world();
    await w.panel.want(true);
    await w.panel.want(false);
    await vi.advanceTimersByTimeAsync(autoCloseMs - 1);
    expect(w.heights).toEqual([600]);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.heights).toEqual([600, 90]);
    expect(w.caps).toEqual([undefined]);
  });

  it("page changes push the close back; wanting it again cancels it", async () => {
    const w = world();
    await w.panel.want(true);
    await w.panel.want(false);
    await vi.advanceTimersByTimeAsync(200);
    w.panel.mutated();
    await vi.advanceTimersByTimeAsync(200);
    expect(w.heights).toEqual([600]);
    await w.panel.want(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.heights).toEqual([600, 600]);
  });

  it.each([
    ["the walkthrough runs", (h: { tour: boolean; overlay: boolean }) => (h.tour = true)],
    ["a popover or dialog is open", (h: { tour: boolean; overlay: boolean }) => (h.overlay = true)],
  ])("is held back while %s, and happens on the next page change after", async (_, hold) => {
    const w = world();
    await w.panel.want(true);
    hold(w.held);
    await w.panel.want(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.heights).toEqual([600]);
    w.held.tour = false;
    w.held.overlay = false;
    w.panel.mutated();
    await vi.advanceTimersByTimeAsync(autoCloseMs);
    expect(w.heights).toEqual([600, 90]);
  });

  it("is paused while the user presses on a drag region, and re-armed at the release", async () => {
    const w = world();
    await w.panel.want(true);
    await w.panel.want(false);
    w.panel.dragPressed();
    w.panel.mutated();
    await vi.advanceTimersByTimeAsync(2000);
    expect(w.heights).toEqual([600]);
    w.panel.dragReleased();
    await vi.advanceTimersByTimeAsync(autoCloseMs);
    expect(w.heights).toEqual([600, 90]);
  });
});

describe("a collapsed bar", () => {
  it("is not asked to collapse again on every page change, only when a shrink was dropped", async () => {
    const w = world();
    await w.panel.want(false);
    await vi.advanceTimersByTimeAsync(autoCloseMs);
    for (let i = 0; i < 3; i++) {
      w.panel.mutated();
      await vi.advanceTimersByTimeAsync(autoCloseMs);
    }
    expect(w.heights).toEqual([90]);
    w.panel.close(true);
    expect(w.heights).toEqual([90, 90]);
  });
});

describe("the bar's settings menu", () => {
  it("grows the collapsed bar to 440 before the menu shows, the panel capped meanwhile", async () => {
    const w = world();
    await w.panel.menuOpening();
    expect(w.heights).toEqual([440]);
    // 90 - 92 would be negative: the panel is capped at nothing.
    expect(w.caps).toEqual([0]);
  });

  it("leaves a window already tall enough alone, and keeps it from closing while open", async () => {
    const w = world({ height: 600 });
    await w.panel.want(true);
    await w.panel.menuOpening();
    await w.panel.want(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.heights).toEqual([600]);
  });

  it("opens the panel at least 440 tall while the menu is open", async () => {
    const w = world({ stored: "100" });
    await w.panel.menuOpening();
    await w.panel.want(true);
    expect(w.heights.at(-1)).toBe(460);
    expect(w.panel.openHeight()).toBe(460);
  });

  it.each([
    ["the panel is open", true, false, [600]],
    ["a meeting is capturing", false, true, [440, 600]],
  ])("closing it re-opens the panel's height when %s", async (_, wanted, capturing, heights) => {
    const w = world();
    if (wanted) await w.panel.want(true);
    w.heights.length = 0;
    await w.panel.menuOpening();
    w.panel.menuClosed(capturing);
    await vi.advanceTimersByTimeAsync(autoCloseMs);
    expect(w.heights).toEqual(heights);
  });

  it("closing it with no panel wanted goes back to the bar", async () => {
    const w = world();
    await w.panel.menuOpening();
    w.panel.menuClosed(false);
    await vi.advanceTimersByTimeAsync(autoCloseMs);
    expect(w.heights).toEqual([440, 90]);
  });
});
