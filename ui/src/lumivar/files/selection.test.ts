import { describe, expect, it } from "vitest";
import type { Selection } from "./selection";
import { click, emptySelection, keepExisting, move, only, selectAll } from "./selection";

const order = ["a", "b", "c", "d", "e"];
const none = { toggle: false, range: false };

describe("click", () => {
  it.each<[string, Selection, string, { toggle: boolean; range: boolean }, string[], string | null]>([
    ["a plain click selects one", only("b"), "d", none, ["d"], "d"],
    ["the toggle key adds", only("b"), "d", { toggle: true, range: false }, ["b", "d"], "d"],
    [
      "the toggle key removes",
      { paths: ["b", "d"], anchor: "b", focus: "b" },
      "b",
      { toggle: true, range: false },
      ["d"],
      "b",
    ],
    ["Shift selects the range from the anchor", only("b"), "d", { toggle: false, range: true }, ["b", "c", "d"], "b"],
    ["Shift works upwards", only("d"), "b", { toggle: false, range: true }, ["b", "c", "d"], "d"],
    [
      "Shift with the toggle key adds the range",
      { paths: ["a", "e"], anchor: "c", focus: "c" },
      "d",
      { toggle: true, range: true },
      ["a", "c", "d", "e"],
      "c",
    ],
    ["Shift without an anchor selects one", emptySelection, "c", { toggle: false, range: true }, ["c"], "c"],
  ])("%s", (_, from, path, keys, paths, anchor) => {
    const next = click(from, order, path, keys);
    expect(next.paths).toEqual(paths);
    expect(next.anchor).toBe(anchor);
  });
});

describe("move", () => {
  it.each<[Selection, "up" | "down" | "home" | "end", boolean, string[]]>([
    [emptySelection, "down", false, ["a"]],
    [emptySelection, "up", false, ["e"]],
    [only("c"), "down", false, ["d"]],
    [only("e"), "down", false, ["e"]],
    [only("a"), "up", false, ["a"]],
    [only("c"), "home", false, ["a"]],
    [only("c"), "end", true, ["c", "d", "e"]],
    [{ paths: ["b", "c"], anchor: "b", focus: "c" }, "down", true, ["b", "c", "d"]],
  ])("%j %s (Shift %s)", (from, how, extend, paths) => {
    expect(move(from, order, how, extend).paths).toEqual(paths);
  });
});

describe("selectAll and keepExisting", () => {
  it("selects everything and drops what is gone", () => {
    expect(selectAll(order).paths).toEqual(order);
    expect(keepExisting({ paths: ["a", "x"], anchor: "x", focus: "a" }, order)).toEqual({
      paths: ["a"],
      anchor: null,
      focus: "a",
    });
  });
});
