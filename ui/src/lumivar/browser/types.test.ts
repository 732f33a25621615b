import { describe, expect, it } from "vitest";
import { readActive, readWebTab, readWebTabs } from "./types";

describe("readWebTab", () => {
  it("reads a full record", () => {
    const record = {
      id: "lumivar-web-tab-1",
      title: "Docs",
      url: "https://a.example/",
      loading: true,
      closed: false,
      front: true,
    };
    expect(readWebTab(record)).toEqual(record);
  });

  it("fills missing or mistyped fields with their empty values", () => {
    expect(readWebTab({ id: "t", title: 5, url: null, loading: "yes", front: 1 })).toEqual({
      id: "t",
      title: "",
      url: "",
      loading: false,
      closed: false,
      front: false,
    });
  });

  it.each([null, "lumivar-web-tab-1", [], {}, { id: "" }, { id: 7 }])("refuses %j", (value) => {
    expect(readWebTab(value)).toBeUndefined();
  });
});

describe("readWebTabs", () => {
  it("keeps readable tabs in order, each id once", () => {
    const tabs = readWebTabs([{ id: "a" }, { nope: true }, { id: "b" }, { id: "a", title: "again" }]);
    expect(tabs.map((t) => t.id)).toEqual(["a", "b"]);
    expect(tabs[0]?.title).toBe("");
  });

  it.each([null, {}, "tabs"])("reads %j as no tabs", (value) => {
    expect(readWebTabs(value)).toEqual([]);
  });
});

describe("readActive", () => {
  it.each([
    ["lumivar-web-tab-2", "lumivar-web-tab-2"],
    [null, null],
    ["", null],
    [3, null],
  ])("reads %j as %j", (value, expected) => {
    expect(readActive(value)).toBe(expected);
  });
});
