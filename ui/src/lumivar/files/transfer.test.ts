import { describe, expect, it } from "vitest";
import { clipboardNotice, deleteQuestion, pathCopiedNotice, pathsText, planDrop, readDragged } from "./transfer";

describe("copy texts", () => {
  it("puts one path bare and several quoted, one a line", () => {
    expect(pathsText(["/a b/c"])).toBe("/a b/c");
    expect(pathsText(["/a", "/b"])).toBe('"/a"\n"/b"');
    expect(pathCopiedNotice(1)).toBe("Path copied");
    expect(pathCopiedNotice(2)).toBe("Paths copied");
    expect(clipboardNotice(1, true)).toBe("1 item cut");
    expect(clipboardNotice(3, false)).toBe("3 items copied");
  });

  it("asks before a permanent deletion", () => {
    expect(deleteQuestion(["notes.txt"])).toBe('Permanently delete "notes.txt"? This can\'t be undone.');
    expect(deleteQuestion(["a", "b"])).toBe("Permanently delete 2 items? This can't be undone.");
  });
});

describe("planDrop", () => {
  const keys = { ctrl: false, alt: false };
  it.each([
    [["/a/x"], "/b", keys, { paths: ["/a/x"], dest: "/b", copy: false }],
    [["/a/x"], "/b", { ctrl: true, alt: false }, { paths: ["/a/x"], dest: "/b", copy: true }],
    [["/a/x"], "/b", { ctrl: false, alt: true }, { paths: ["/a/x"], dest: "/b", copy: true }],
    [["/a/x", "/b"], "/b/", keys, undefined],
    [["/a/x"], "/a/x", keys, undefined],
    [[], "/b", keys, undefined],
  ])("%j onto %s", (paths, dest, mods, plan) => {
    expect(planDrop(paths, dest, mods, "linux")).toEqual(plan);
  });

  it("reads only a list of paths from the drag data", () => {
    expect(readDragged('["/a","",3,"/b"]')).toEqual(["/a", "/b"]);
    expect(readDragged("not json")).toEqual([]);
    expect(readDragged('{"a":1}')).toEqual([]);
  });
});
