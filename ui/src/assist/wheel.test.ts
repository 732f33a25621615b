import { describe, expect, it } from "vitest";
import { scrollByWheel, scrollTarget, wheelPixels } from "./wheel";

describe("wheel scrolling", () => {
  it.each([
    ["pixels", { deltaY: 40, deltaMode: 0 }, 40],
    ["lines of 16 px", { deltaY: 3, deltaMode: 1 }, 48],
    ["pages of the element's height", { deltaY: -1, deltaMode: 2 }, -300],
  ])("counts %s", (_, event, px) => {
    expect(wheelPixels({ ...event, ctrlKey: false }, 300)).toBe(px);
  });

  it("scrolls the target and consumes the event; Ctrl (zoom) and nothing to scroll are left alone", () => {
    const target = { scrollTop: 10, scrollHeight: 900, clientHeight: 300 };
    expect(scrollByWheel({ deltaY: 2, deltaMode: 1, ctrlKey: false }, target)).toBe(true);
    expect(target.scrollTop).toBe(42);
    expect(scrollByWheel({ deltaY: 2, deltaMode: 1, ctrlKey: true }, target)).toBe(false);
    expect(scrollByWheel({ deltaY: 2, deltaMode: 1, ctrlKey: false }, undefined)).toBe(false);
    expect(target.scrollTop).toBe(42);
  });

  it("finds the nearest ancestor that scrolls vertically and has something to scroll", () => {
    document.body.innerHTML = `<div id="outer"><div id="list"><div id="full"><p id="row">x</p></div></div></div>`;
    const sizes: Record<string, [number, number, string]> = {
      outer: [2000, 500, "auto"],
      list: [900, 300, "auto"],
      full: [100, 100, "auto"],
      row: [20, 20, "visible"],
    };
    for (const [id, [scrollHeight, clientHeight]] of Object.entries(sizes)) {
      const el = document.getElementById(id)!;
      Object.defineProperty(el, "scrollHeight", { value: scrollHeight });
      Object.defineProperty(el, "clientHeight", { value: clientHeight });
    }
    const overflow = (el: Element) => sizes[el.id]?.[2] ?? "visible";
    expect(scrollTarget(document.getElementById("row"), overflow)?.id).toBe("list");
    sizes.list![2] = "hidden";
    expect(scrollTarget(document.getElementById("row"), overflow)?.id).toBe("outer");
  });
});
