import { describe, expect, it } from "vitest";
import { ScreenshotStore } from "./screenshots";

describe("the chat's screenshots", () => {
  it("drops the oldest when a thirteenth is added", () => {
    const store = new ScreenshotStore();
    for (let i = 1; i <= 13; i++) store.add(`user-${i}`, `img${i}`);
    expect(store.get("user-1")).toBeUndefined();
    expect(store.get("user-2")).toBe("img2");
    expect(store.get("user-13")).toBe("img13");
    expect(store.ids()).toHaveLength(12);
  });

  it("counts a replaced screenshot as the newest", () => {
    const store = new ScreenshotStore();
    for (let i = 1; i <= 12; i++) store.add(`user-${i}`, `img${i}`);
    store.add("user-1", "again");
    store.add("user-13", "img13");
    expect(store.get("user-1")).toBe("again");
    expect(store.get("user-2")).toBeUndefined();
  });
});
