import { describe, expect, it } from "vitest";
import type { CustomMode } from "../state/modes";
import { modeLabel, nameTaken, newModeId, promptWarning, searchModes } from "./mode-list";

const modes: CustomMode[] = [
  { id: "custom_1", name: "Sales", prompt: "" },
  { id: "custom_2", name: "Sales calls EMEA", prompt: "" },
  { id: "custom_3", name: "Lecture", prompt: "" },
];
const names = (list: CustomMode[]) => list.map(modeLabel);

describe("searching the list", () => {
  it.each([
    ["", true, ["Sales", "Sales calls EMEA", "Lecture"]],
    ["  sAlEs ", false, ["Sales", "Sales calls EMEA"]],
    ["gen", true, []],
    ["ERAL", true, []],
    ["generally", false, []],
    ["e", true, ["Sales", "Sales calls EMEA", "Lecture"]],
  ])("%j", (query, general, shown) => {
    const found = searchModes(modes, query);
    expect(found.general).toBe(general);
    expect(names(found.modes)).toEqual(shown);
  });

  it("shows a mode without a name by its id", () => {
    expect(modeLabel({ id: "custom_9", name: "  " })).toBe("custom_9");
    expect(modeLabel({ id: "custom_9" })).toBe("custom_9");
  });
});

describe("names a new mode cannot take", () => {
  it.each([
    ["general", true],
    [" GENERAL ", true],
    ["SALES ", true],
    ["Sales call", false],
    ["Recruiting", false],
  ])("%j taken: %s", (name, taken) => {
    expect(nameTaken(modes, name)).toBe(taken);
  });
});

describe("the prompt warning of a row", () => {
  it.each([
    ["within the limit", "x".repeat(50_000), undefined],
    ["over it", "x".repeat(50_012), "Prompt is 12 characters over the limit. Click to open and trim."],
    ["a heading does not count", `## Priority Mode: X\n- ${"x".repeat(50_000)}`, undefined],
  ])("%s", (_, prompt, warning) => {
    expect(promptWarning({ id: "custom_1", prompt })).toBe(warning);
  });
});

describe("new mode ids", () => {
  it("moves past an id taken in the same millisecond", () => {
    expect(newModeId(modes, 5)).toBe("custom_5");
    expect(newModeId(modes, 1)).toBe("custom_4");
  });
});
