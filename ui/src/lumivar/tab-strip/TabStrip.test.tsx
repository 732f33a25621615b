import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { StripTab, TabStripProps } from "./TabStrip";
import { TabStrip } from "./TabStrip";
import { TabBar } from "./TabBar";

const tabs: StripTab[] = [
  { id: "a", title: "Alpha" },
  { id: "b", title: "Beta", mark: <span title="busy" />, className: "extra" },
  { id: "c", title: "Gamma" },
];

function renderStrip(props: Partial<TabStripProps> = {}) {
  const calls = { select: vi.fn(), close: vi.fn(), reorder: vi.fn() };
  render(
    <TabStrip
      label="Some tabs"
      tabs={tabs}
      selected="a"
      onSelect={calls.select}
      onClose={calls.close}
      onReorder={calls.reorder}
      {...props}
    />,
  );
  return calls;
}

const strip = () => screen.getByRole("tablist", { name: "Some tabs" });
const tab = (name: string) => within(strip()).getByRole("tab", { name });
const box = (name: string) => tab(name).parentElement!;
const closeOf = (name: string) => within(box(name)).getByRole("button", { name: "Close tab" });

// Tabs 100 px wide side by side, as the layout would place them.
function placeTabs() {
  for (const [i, t] of tabs.entries()) {
    const el = strip().querySelector<HTMLElement>(`[data-tab="${t.id}"]`)!;
    el.getBoundingClientRect = () => ({ left: i * 100, width: 100 }) as DOMRect;
  }
}

describe("the tab strip", () => {
  it("shows each title with it as tooltip, its mark and extra classes, and the selection", () => {
    renderStrip({ selected: "b" });
    expect(
      within(strip())
        .getAllByRole("tab")
        .map((t) => t.textContent),
    ).toEqual(["Alpha", "Beta", "Gamma"]);
    expect(tab("Beta").getAttribute("title")).toBe("Beta");
    expect(tab("Beta").getAttribute("aria-selected")).toBe("true");
    expect(tab("Alpha").getAttribute("aria-selected")).toBe("false");
    expect(within(box("Beta")).getByTitle("busy")).toBeTruthy();
    expect(box("Beta").className).toBe("bv-tabbed__tab extra");
    expect(box("Alpha").className).toBe("bv-tabbed__tab");
  });

  it("selects with a click and closes with the cross", () => {
    const calls = renderStrip();
    fireEvent.click(tab("Gamma"));
    fireEvent.click(closeOf("Beta"));
    expect(calls.select).toHaveBeenCalledWith("c");
    expect(calls.close).toHaveBeenCalledWith("b");
    expect(calls.reorder).not.toHaveBeenCalled();
  });

  it("reorders a dragged tab, marks the drop place meanwhile, and does not select on that click", () => {
    const calls = renderStrip();
    placeTabs();
    fireEvent.pointerDown(box("Alpha"), { button: 0, clientX: 50, pointerId: 1 });
    fireEvent.pointerMove(box("Alpha"), { clientX: 260, pointerId: 1 });
    expect(box("Alpha").className).toContain("bv-tabbed__tab--dragged");
    fireEvent.pointerMove(box("Alpha"), { clientX: 160, pointerId: 1 });
    expect(box("Gamma").className).toContain("bv-tabbed__tab--drop");
    expect(box("Beta").className).not.toContain("bv-tabbed__tab--drop");
    fireEvent.pointerUp(box("Alpha"), { clientX: 160, pointerId: 1 });
    fireEvent.click(tab("Alpha"));
    expect(calls.reorder).toHaveBeenCalledWith(["b", "a", "c"]);
    expect(calls.select).not.toHaveBeenCalled();
    expect(box("Alpha").className).toBe("bv-tabbed__tab");
    expect(box("Gamma").className).toBe("bv-tabbed__tab");
    // The next plain click selects again.
    fireEvent.click(tab("Beta"));
    expect(calls.select).toHaveBeenCalledWith("b");
  });

  it("keeps a press that moves less than 6 px a click", () => {
    const calls = renderStrip();
    placeTabs();
    fireEvent.pointerDown(box("Alpha"), { button: 0, clientX: 50, pointerId: 1 });
    fireEvent.pointerMove(box("Alpha"), { clientX: 55, pointerId: 1 });
    fireEvent.pointerUp(box("Alpha"), { clientX: 55, pointerId: 1 });
    fireEvent.click(tab("Alpha"));
    expect(calls.reorder).not.toHaveBeenCalled();
    expect(calls.select).toHaveBeenCalledWith("a");
  });

  it.each([
    ["a right press", { button: 2 }, box],
    ["a press on the cross", { button: 0 }, closeOf],
  ])("does not drag from %s", (_, press, target) => {
    const calls = renderStrip();
    placeTabs();
    fireEvent.pointerDown(target("Alpha"), { ...press, clientX: 50, pointerId: 1 });
    fireEvent.pointerMove(box("Alpha"), { clientX: 260, pointerId: 1 });
    fireEvent.pointerUp(box("Alpha"), { clientX: 260, pointerId: 1 });
    expect(calls.reorder).not.toHaveBeenCalled();
    expect(box("Alpha").className).toBe("bv-tabbed__tab");
  });

  it("drops nothing when the pointer is cancelled", () => {
    const calls = renderStrip();
    placeTabs();
    fireEvent.pointerDown(box("Alpha"), { button: 0, clientX: 50, pointerId: 1 });
    fireEvent.pointerMove(box("Alpha"), { clientX: 260, pointerId: 1 });
    fireEvent.pointerCancel(box("Alpha"), { pointerId: 1 });
    fireEvent.pointerUp(box("Alpha"), { clientX: 260, pointerId: 1 });
    expect(calls.reorder).not.toHaveBeenCalled();
    expect(box("Alpha").className).toBe("bv-tabbed__tab");
  });

  it.each([
    [true, ["b"]],
    [false, []],
  ])("with middle click closing %s, a middle click closes %j", (middleClickCloses, closed) => {
    const calls = renderStrip({ middleClickCloses });
    fireEvent(box("Beta"), new MouseEvent("auxclick", { bubbles: true, button: 1 }));
    fireEvent(box("Gamma"), new MouseEvent("auxclick", { bubbles: true, button: 2 }));
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 1 });
    fireEvent(box("Alpha"), press);
    expect(calls.close.mock.calls.map(([id]) => id as string)).toEqual(closed);
    // A middle press must not start the page's auto-scroll where it closes a tab.
    expect(press.defaultPrevented).toBe(middleClickCloses);
  });

  it.each([
    [true, { deltaX: 0, deltaY: 120 }, 120],
    [true, { deltaX: -80, deltaY: 10 }, -80],
    [true, { deltaX: 0, deltaY: 0 }, 0],
    [false, { deltaX: 0, deltaY: 120 }, 0],
  ])("with wheel scrolling %s, a wheel of %j moves the strip by %d", (wheelScrolls, delta, by) => {
    renderStrip({ wheelScrolls });
    const wheel = new WheelEvent("wheel", { bubbles: true, cancelable: true, ...delta });
    fireEvent(strip(), wheel);
    expect(strip().scrollLeft).toBe(by);
    expect(wheel.defaultPrevented).toBe(by !== 0);
  });
});

describe("the tab bar", () => {
  it("puts the new-tab button and the section's own tools after the strip", () => {
    const onNew = vi.fn();
    render(
      <TabBar
        label="Some tabs"
        tabs={tabs}
        selected={null}
        onSelect={() => {}}
        onClose={() => {}}
        onReorder={() => {}}
        newLabel="New thing"
        onNew={onNew}
      >
        <button type="button">More</button>
      </TabBar>,
    );
    const plus = screen.getByRole("button", { name: "New thing" });
    expect(plus.getAttribute("title")).toBe("New thing");
    fireEvent.click(plus);
    expect(onNew).toHaveBeenCalledTimes(1);
    const bar = strip().parentElement!;
    expect([...bar.children].map((el) => el.getAttribute("aria-label") ?? el.textContent)).toEqual([
      "Some tabs",
      "New thing",
      "More",
    ]);
  });
});
