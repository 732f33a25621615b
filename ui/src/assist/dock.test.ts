import { describe, expect, it } from "vitest";
import { DockState } from "./dock";

describe("the dock offset", () => {
  it("shows the offset as a transform and announces docking when it changes", () => {
    const transforms: string[] = [];
    const docked: boolean[] = [];
    const dock = new DockState({ setTransform: (t) => transforms.push(t), announceDocked: (d) => docked.push(d) });
    dock.set({ x: 0, y: 28 }, true);
    dock.set({ x: 0, y: 28.2 }, true);
    dock.set({ x: 0, y: 0.2 }, false);
    dock.clearOffset();
    expect(transforms).toEqual(["none", "translate(0px, 28px)", "translate(0px, 28.2px)", "none"]);
    expect(docked).toEqual([true, false]);
    expect(dock.offset).toEqual({ x: 0, y: 0 });
  });
});
