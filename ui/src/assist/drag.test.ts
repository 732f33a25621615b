import { describe, expect, it, vi } from "vitest";
import { ClickOrDrag, WindowDrag, dragEndEvent, isDragRegion, logoDragThresholdPx } from "./drag";

function drag() {
  const events: string[] = [];
  const startDragging = vi.fn(() => Promise.resolve());
  const window = new WindowDrag({ startDragging, dispatch: (e) => events.push(e), log: vi.fn() });
  return { window, events, startDragging };
}

describe("a press on the bar", () => {
  document.body.innerHTML = `
    <div id="bar"><span id="status">Live</span><button id="stop"><span id="label">Stop</span></button>
      <input id="slider" type="range" /><div data-assist-panel><p id="panel-text">x</p></div></div>
    <p id="outside">elsewhere</p>`;
  const bar = document.getElementById("bar");
  it.each([
    ["the bar's background", "bar", true],
    ["its status text", "status", true],
    ["a button", "stop", false],
    ["a button's label", "label", false],
    ["a slider", "slider", false],
    ["the panel", "panel-text", false],
    ["outside the bar", "outside", false],
  ])("on %s drags: %s", (_, id, drags) => {
    expect(isDragRegion(document.getElementById(id), bar)).toBe(drags);
  });
});

describe("a button's click or drag", () => {
  it("clicks after a small move", () => {
    const d = drag();
    const press = new ClickOrDrag(d.window);
    press.down(10, 10);
    expect(press.move(19, 10, 1)).toBe(false);
    press.up();
    expect(press.click()).toBe(true);
    expect(d.startDragging).not.toHaveBeenCalled();
  });

  it("drags after 10 px with the button down, and swallows the click that follows", () => {
    const d = drag();
    const press = new ClickOrDrag(d.window);
    press.down(10, 10);
    expect(press.move(16, 18, 1)).toBe(true);
    expect(press.move(40, 40, 1)).toBe(false);
    expect(d.startDragging).toHaveBeenCalledTimes(1);
    expect(press.click()).toBe(false);
    // The next press clicks again.
    press.down(0, 0);
    expect(press.click()).toBe(true);
  });

  it("the logo drags after 6 px", () => {
    const d = drag();
    const press = new ClickOrDrag(d.window, logoDragThresholdPx);
    press.down(0, 0);
    expect(press.move(6, 0, 1)).toBe(true);
  });

  it("a move without the button down never drags", () => {
    const d = drag();
    const press = new ClickOrDrag(d.window);
    press.down(0, 0);
    expect(press.move(50, 50, 0)).toBe(false);
  });

  it("the end of a drag dispatches the page event once", () => {
    const d = drag();
    d.window.end();
    d.window.begin();
    d.window.end();
    d.window.end();
    expect(d.events).toEqual([dragEndEvent]);
  });
});
