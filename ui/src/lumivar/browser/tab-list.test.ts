import { describe, expect, it } from "vitest";
import { makeWebTab } from "./fake-browser";
import { applyChange, firstSelection, mergeListed } from "./tab-list";

const tabs = (...ids: string[]) => ids.map((id) => makeWebTab({ id }));
const idsOf = (list: { id: string }[]) => list.map((t) => t.id);

describe("mergeListed", () => {
  it("keeps the order shown with fresh records, drops tabs gone and appends new ones", () => {
    const shown = [makeWebTab({ id: "c" }), makeWebTab({ id: "a", title: "old" }), makeWebTab({ id: "gone" })];
    const listed = [makeWebTab({ id: "a", title: "new" }), makeWebTab({ id: "b" }), makeWebTab({ id: "c" })];
    const merged = mergeListed(shown, listed);
    expect(idsOf(merged)).toEqual(["c", "a", "b"]);
    expect(merged[1]?.title).toBe("new");
  });
});

describe("applyChange", () => {
  it("removes a closed tab and names it", () => {
    const change = applyChange(tabs("a", "b", "c"), makeWebTab({ id: "b", closed: true }));
    expect(idsOf(change.tabs)).toEqual(["a", "c"]);
    expect(change.removed).toBe("b");
    expect(change.front).toBeNull();
  });

  it("ignores the close of a tab it does not know", () => {
    const change = applyChange(tabs("a"), makeWebTab({ id: "x", closed: true }));
    expect(idsOf(change.tabs)).toEqual(["a"]);
    expect(change.removed).toBeNull();
  });

  it("replaces a known tab where it stands", () => {
    const change = applyChange(tabs("a", "b", "c"), makeWebTab({ id: "b", title: "Docs", loading: true }));
    expect(idsOf(change.tabs)).toEqual(["a", "b", "c"]);
    expect(change.tabs[1]).toMatchObject({ title: "Docs", loading: true });
    expect(change.front).toBeNull();
  });

  it("appends a new tab, and reports a front one", () => {
    const change = applyChange(tabs("a"), makeWebTab({ id: "n", front: true }));
    expect(idsOf(change.tabs)).toEqual(["a", "n"]);
    expect(change.front).toBe("n");
  });
});

describe("firstSelection", () => {
  it.each([
    ["the tab selected before", "b", "c", "b"],
    ["the front tab when the one before is gone", "gone", "a", "a"],
    ["the front tab when none was selected", null, "a", "a"],
    ["the last tab without a known front", null, "gone", "c"],
    ["the last tab without any front", null, null, "c"],
  ])("picks %s", (_case, remembered, front, expected) => {
    expect(firstSelection(tabs("a", "b", "c"), remembered, front)).toBe(expected);
  });

  it("picks nothing without tabs", () => {
    expect(firstSelection([], "a", "a")).toBeNull();
  });
});
