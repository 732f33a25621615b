import { describe, expect, it } from "vitest";
import { modeOptions, modePrompt, modeSections, movedHighlight, readIdList, togglePin, withRecent } from "./modes";

const modes = [
  { id: "custom_1", name: "Sales call", prompt: "  Sell well.  " },
  { id: "custom_2", name: "Recruiting", prompt: "" },
  { id: "custom_3", name: "   " },
];

describe("the mode prompt", () => {
  it.each([
    [
      "joins the parts with a blank line",
      "Be brief. ",
      "custom_1",
      { role: "PM" },
      'Be brief.\n\nSell well.\n\nUser profile:\n{"role":"PM"}',
    ],
    ["adds nothing for General", "Be brief.", "general", null, "Be brief."],
    ["leaves out an empty mode prompt and profile", "Be brief.", "custom_2", {}, "Be brief."],
    ["leaves out an empty system prompt", "  ", "custom_1", null, "Sell well."],
    ["is empty with nothing to say", "", "general", undefined, ""],
    ["ignores an unknown mode", "S", "custom_9", "  Dana, designer ", "S\n\nUser profile:\nDana, designer"],
  ])("%s", (_name, system, modeId, profile, prompt) => {
    expect(modePrompt(system, modeId, modes, profile)).toBe(prompt);
  });
});

describe("the mode selector's sections", () => {
  const options = modeOptions(modes);

  it("names General first and shows a nameless mode by its id", () => {
    expect(options.map((o) => o.name)).toEqual(["General", "Sales call", "Recruiting", "custom_3"]);
  });

  it("lists pinned modes, recents that are not pinned, and all modes with their count", () => {
    const sections = modeSections(options, ["custom_2"], ["custom_2", "general", "gone"], "");
    expect(sections.map((s) => [s.title, s.options.map((o) => o.id)])).toEqual([
      ["Pinned", ["custom_2"]],
      ["Recently used", ["general"]],
      ["All modes · 4", ["general", "custom_1", "custom_2", "custom_3"]],
    ]);
  });

  it("filters every section by a case-insensitive part of the name", () => {
    const sections = modeSections(options, ["custom_1"], ["general"], " SAL ");
    expect(sections.map((s) => [s.title, s.options.map((o) => o.id)])).toEqual([
      ["Pinned", ["custom_1"]],
      ["All modes · 1", ["custom_1"]],
    ]);
  });

  it("shows no section when nothing matches", () => {
    expect(modeSections(options, [], [], "zzz")).toEqual([]);
  });
});

describe("the stored pins and recents", () => {
  it("keeps the three most recently chosen modes, newest first", () => {
    expect(withRecent(["a", "b", "c"], "d")).toEqual(["d", "a", "b"]);
    expect(withRecent(["a", "b", "c"], "c")).toEqual(["c", "a", "b"]);
  });

  it("toggles a pin", () => {
    expect(togglePin(["a"], "b")).toEqual(["a", "b"]);
    expect(togglePin(["a", "b"], "a")).toEqual(["b"]);
  });

  it.each([
    [null, []],
    ["not json", []],
    ['{"a":1}', []],
    ['["a", 2, "a", "b"]', ["a", "b"]],
  ])("reads %j as %j", (stored, ids) => {
    expect(readIdList(stored)).toEqual(ids);
  });
});

describe("moving the highlight", () => {
  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [-1, 1, 3, 0],
    [-1, -1, 3, 2],
    [0, 1, 0, -1],
  ] as const)("from %i by %i among %i goes to %i", (index, delta, count, to) => {
    expect(movedHighlight(index, delta, count)).toBe(to);
  });
});
