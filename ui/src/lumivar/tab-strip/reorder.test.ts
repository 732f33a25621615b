import { describe, expect, it } from "vitest";
import { dropBefore, inOrder, moveBefore, TabDrag } from "./reorder";

const slots = [
  { id: "a", left: 0, width: 100 },
  { id: "b", left: 100, width: 100 },
  { id: "c", left: 200, width: 100 },
];

describe("moveBefore", () => {
  it.each([
    ["c", "a", ["c", "a", "b"]],
    ["a", "c", ["b", "a", "c"]],
    ["a", null, ["b", "c", "a"]],
    ["b", "b", ["a", "b", "c"]],
    ["x", "a", ["a", "b", "c"]],
    ["a", "gone", ["b", "c", "a"]],
  ])("%s before %s", (id, before, order) => {
    expect(moveBefore(["a", "b", "c"], id, before)).toEqual(order);
  });
});

describe("inOrder", () => {
  const tabs = [{ id: "a" }, { id: "b" }, { id: "c" }];
  it.each([
    [
      ["c", "a", "b"],
      ["c", "a", "b"],
    ],
    [["b"], ["b", "a", "c"]],
    [
      ["x", "c", "c", "a"],
      ["c", "a", "b"],
    ],
    [[], ["a", "b", "c"]],
  ])("%j gives %j", (order, ids) => {
    expect(inOrder(tabs, order).map((tab) => tab.id)).toEqual(ids);
  });

  it("keeps the tabs themselves", () => {
    expect(inOrder(tabs, ["b"])[0]).toBe(tabs[1]);
  });
});

describe("dropBefore", () => {
  it.each([
    [10, "a", "b"],
    [149, "a", "b"],
    [151, "a", "c"],
    [260, "a", null],
    [40, "c", "a"],
    [120, "c", "b"],
  ])("pointer at %i dragging %s lands before %s", (x, dragged, before) => {
    expect(dropBefore(slots, dragged, x)).toBe(before);
  });
});

describe("TabDrag", () => {
  it("stays a click until the pointer has moved 6 px", () => {
    const drag = new TabDrag("a", 50);
    expect(drag.move(55, slots)).toBeUndefined();
    expect(drag.move(45, slots)).toBeUndefined();
    expect(drag.finish(["a", "b", "c"])).toBeUndefined();
  });

  it("moves the tab once dragged, even back within 6 px of its start", () => {
    const drag = new TabDrag("a", 50);
    expect(drag.move(56, slots)).toEqual({ before: "b" });
    expect(drag.move(260, slots)).toEqual({ before: null });
    expect(drag.finish(["a", "b", "c"])).toEqual(["b", "c", "a"]);
    const back = new TabDrag("c", 250);
    back.move(40, slots);
    expect(back.move(248, slots)).toEqual({ before: null });
    expect(back.finish(["a", "b", "c"])).toEqual(["a", "b", "c"]);
  });
});
