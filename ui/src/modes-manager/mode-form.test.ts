import { describe, expect, it } from "vitest";
import type { CustomMode } from "../state/modes";
import type { ModeForm, SavedMode } from "./mode-form";
import { blankForm, canSave, formOf, isDirty, saveRefusal, withNewMode, withSavedForm } from "./mode-form";
import { freshDefaultSections } from "./note-sections";

const form = (o: Partial<ModeForm> = {}): ModeForm => ({ ...blankForm(), ...o });
const saved = (o: Partial<SavedMode> = {}): SavedMode => ({
  name: "Sales",
  prompt: "## Priority Mode: Sales\n- Sell.",
  noteSections: freshDefaultSections(),
  ...o,
});
const salesForm = () => formOf({ id: "custom_1", ...saved() }, freshDefaultSections());

describe("a dirty form", () => {
  it.each([
    ["a new mode with nothing typed", form(), undefined, false],
    ["a new mode with only spaces as its name", form({ name: "  " }), undefined, false],
    ["a new mode with a name", form({ name: "Pitch" }), undefined, true],
    ["a new mode with a body", form({ body: "Be brief." }), undefined, true],
    ["a saved mode as loaded", salesForm(), saved(), false],
    ["a saved mode with spaces around its name", { ...salesForm(), name: " Sales " }, saved(), false],
    ["a renamed mode", { ...salesForm(), name: "Selling" }, saved(), true],
    ["an edited body", { ...salesForm(), body: "Sell more." }, saved(), true],
    ["a body with trailing spaces only", { ...salesForm(), body: "Sell.  " }, saved(), false],
    ["a switched section", { ...salesForm(), noteSections: freshDefaultSections().reverse() }, saved(), true],
  ])("%s: %s", (_, f, s, dirty) => {
    expect(isDirty(f, s)).toBe(dirty);
  });

  it("can be saved only with a name and a body within the limit", () => {
    expect(canSave(form({ name: "A", body: "x".repeat(50_000) }), true)).toBe(true);
    expect(canSave(form({ name: "A", body: "x".repeat(50_001) }), true)).toBe(false);
    expect(canSave(form({ name: " ", body: "x" }), true)).toBe(false);
    expect(canSave(form({ name: "A" }), false)).toBe(false);
  });
});

describe("refusing to save", () => {
  const modes: CustomMode[] = [{ id: "custom_1", name: "Sales", prompt: "" }];
  it.each([
    ["a new mode named general", form({ name: "general" }), true, { kind: "exists", name: "general" }],
    ["SALES with a trailing space", form({ name: "SALES " }), true, { kind: "exists", name: "SALES" }],
    ["an existing mode keeping its name", form({ name: "Sales" }), false, undefined],
    ["a blank name", form({ name: "   " }), true, { kind: "unnamed" }],
    [
      "a body over the limit, before the name",
      form({ name: "", body: "x".repeat(50_001) }),
      true,
      {
        kind: "too-long",
        length: 50_001,
      },
    ],
    ["a fresh name", form({ name: "Pitch" }), true, undefined],
  ])("%s", (_, f, isNew, refusal) => {
    expect(saveRefusal(f, isNew, modes)).toEqual(refusal);
  });
});

describe("the list after saving", () => {
  const modes: CustomMode[] = [
    { id: "custom_1", name: "Sales", prompt: "old", category: "work", createdAt: 1 },
    { id: "custom_2", name: "Lecture", prompt: "", createdAt: 2 },
  ];

  it("replaces name and prompt of the edited mode and keeps its other fields", () => {
    const next = withSavedForm(
      modes,
      "custom_1",
      form({ name: " Selling ", heading: "## Priority Mode: Sales", body: "Sell." }),
      9,
    );
    expect(next).toEqual([
      { id: "custom_1", name: "Selling", prompt: "## Priority Mode: Sales\n- Sell.", category: "work", createdAt: 1 },
      modes[1],
    ]);
  });

  it("saves an empty prompt when the body of a template-based mode is cleared", () => {
    const next = withSavedForm(
      modes,
      "custom_1",
      form({ name: "Sales", heading: "## Priority Mode: Sales", body: "" }),
      9,
    );
    expect(next[0]?.prompt).toBe("");
  });

  it("adds a mode whose first save failed", () => {
    expect(withSavedForm(modes, "custom_7", form({ name: "Pitch" }), 9).at(-1)).toEqual({
      id: "custom_7",
      name: "Pitch",
      prompt: "",
      createdAt: 9,
    });
  });

  it("appends a new mode with a timed id and no note sections in the record", () => {
    const { mode, modes: next } = withNewMode(modes, form({ name: " Pitch ", body: " Be brief. " }), 1_700_000_000_000);
    expect(mode).toEqual({
      id: "custom_1700000000000",
      name: "Pitch",
      prompt: "Be brief.",
      createdAt: 1_700_000_000_000,
    });
    expect(next).toEqual([...modes, mode]);
  });
});
