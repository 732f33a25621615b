import { describe, expect, it, vi } from "vitest";
import { HeightGrip } from "./height-grip";

function world(stored: string | null = null) {
  const sent: number[] = [];
  const frames: (() => void)[] = [];
  const store: Record<string, string> = {};
  const grip = new HeightGrip({
    stored: () => stored,
    store: (key, value) => (store[key] = value),
    setHeight: (h) => {
      sent.push(h);
      return Promise.resolve();
    },
    requestFrame: (callback) => frames.push(callback),
    cancelFrame: vi.fn(),
    log: vi.fn(),
  });
  const frame = () => frames.splice(0).forEach((f) => f());
  return { grip, sent, store, frame };
}

describe("the height grip", () => {
  it("starts from the stored height and resizes once per animation frame", () => {
    const w = world("600");
    w.grip.press(500);
    w.grip.move(510);
    w.grip.move(530);
    expect(w.sent).toEqual([]);
    w.frame();
    expect(w.sent).toEqual([630]);
    w.grip.move(560);
    w.frame();
    expect(w.sent).toEqual([630, 660]);
  });

  it.each([
    ["down past the top", "600", 900, 860],
    ["up past the bottom", "600", -400, 460],
    ["from an unreadable stored height", "tall", 50, 650],
    ["from a stored height out of bounds", "2000", -100, 760],
  ])("clamps within 460..860: %s", (_, stored, dy, height) => {
    const w = world(stored);
    w.grip.press(100);
    w.grip.move(100 + dy);
    expect(w.grip.release()).toBe(height);
    expect(w.store).toEqual({ "assistbar.expandedHeight": String(height) });
    expect(w.sent.at(-1)).toBe(height);
  });

  it("sends the last height at the release without waiting for a frame", () => {
    const w = world("600");
    w.grip.press(0);
    w.grip.move(40);
    expect(w.grip.release()).toBe(640);
    expect(w.sent).toEqual([640]);
    w.frame();
    expect(w.sent).toEqual([640]);
  });

  it("does nothing without a press", () => {
    const w = world();
    w.grip.move(100);
    expect(w.grip.release()).toBeUndefined();
    expect(w.store).toEqual({});
  });
});
