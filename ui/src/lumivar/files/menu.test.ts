import { describe, expect, it } from "vitest";
import { menuItems, placeMenu } from "./menu";

const list = { left: 100, top: 50, width: 600, height: 500 };

describe("placeMenu", () => {
  it.each([
    [{ x: 150, y: 80 }, true, { x: 50, y: 30 }],
    [{ x: 690, y: 80 }, true, { x: 400, y: 30 }],
    [{ x: 150, y: 540 }, true, { x: 50, y: 200 }],
    [{ x: 150, y: 540 }, false, { x: 50, y: 280 }],
    [{ x: 150, y: 540 }, false, { x: 50, y: 280 }],
  ])("pointer %j on an entry %s", (pointer, onEntry, at) => {
    expect(placeMenu(pointer, list, onEntry)).toEqual(at);
  });

  it("never goes above or left of a list too small for it", () => {
    expect(placeMenu({ x: 120, y: 60 }, { left: 100, top: 50, width: 150, height: 100 }, true)).toEqual({ x: 0, y: 0 });
  });
});

describe("menuItems", () => {
  const base = {
    targets: [],
    folderTarget: false,
    clipboardHasPaths: true,
    searching: false,
    atHome: false,
    terminals: false,
  };
  const labels = (items: ReturnType<typeof menuItems>) => items.map((i) => `${i.label}${i.enabled ? "" : " (off)"}`);

  it("offers folder actions on empty space", () => {
    expect(labels(menuItems(base))).toEqual(["Refresh", "Paste", "New folder", "New text document", "Copy path"]);
    expect(labels(menuItems({ ...base, clipboardHasPaths: false }))).toContain("Paste (off)");
    expect(labels(menuItems({ ...base, searching: true }))).toEqual([
      "Refresh",
      "Paste (off)",
      "New folder (off)",
      "New text document (off)",
      "Copy path",
    ]);
  });

  it("offers entry actions, with paste into folders and plural paths", () => {
    expect(labels(menuItems({ ...base, targets: ["/a"], folderTarget: true }))).toEqual([
      "Open",
      "Open outside Brisvale",
      "Cut",
      "Copy",
      "Paste into folder",
      "Copy path",
      "Rename",
      "Delete",
    ]);
    const several = menuItems({ ...base, targets: ["/a", "/b"] });
    expect(labels(several)).toEqual([
      "Open (off)",
      "Open outside Brisvale (off)",
      "Cut",
      "Copy",
      "Copy paths",
      "Rename (off)",
      "Delete",
    ]);
    expect(several.find((i) => i.action === "delete")?.danger).toBe(true);
  });

  it("offers a terminal in the open folder and on one folder where terminal tabs are hosted", () => {
    const withTerminals = { ...base, terminals: true };
    expect(labels(menuItems(withTerminals))).toEqual([
      "Refresh",
      "Paste",
      "New folder",
      "New text document",
      "Open in terminal",
      "Copy path",
    ]);
    expect(labels(menuItems({ ...withTerminals, atHome: true }))).toContain("Open in terminal (off)");
    expect(labels(menuItems({ ...withTerminals, targets: ["/a"], folderTarget: true })).at(-1)).toBe(
      "Open in terminal",
    );
    expect(labels(menuItems({ ...withTerminals, targets: ["/a.txt"] }))).not.toContain("Open in terminal");
    expect(labels(menuItems({ ...withTerminals, targets: ["/a", "/b"], folderTarget: true }))).not.toContain(
      "Open in terminal",
    );
  });
});
