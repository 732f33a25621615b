import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PointerHold, holdRepeatMs } from "./pointer-hold";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function world(fail = false) {
  const sent: string[] = [];
  const log = vi.fn();
  const hold = new PointerHold({
    invoke: (cmd, args) => {
      sent.push(args === undefined ? cmd : `${cmd} ${JSON.stringify(args)}`);
      return fail ? Promise.reject(new Error("refused")) : Promise.resolve(null);
    },
    setInterval: (callback, ms) => setInterval(callback, ms),
    clearInterval: (timer) => clearInterval(timer as ReturnType<typeof setInterval>),
    log,
  });
  return { hold, sent, log };
}

describe("the pointer hold", () => {
  it("holds at the press, repeats every 500 ms while the button stays down, and lets go at the release", () => {
    const w = world();
    w.hold.pressed();
    vi.advanceTimersByTime(holdRepeatMs * 2);
    w.hold.released();
    vi.advanceTimersByTime(holdRepeatMs * 4);
    expect(w.sent).toEqual([
      'set_main_pointer_hold {"held":true}',
      'set_main_pointer_hold {"held":true}',
      'set_main_pointer_hold {"held":true}',
      'set_main_pointer_hold {"held":false}',
      "sync_main_click_through",
    ]);
  });

  it.each([
    ["a move with no button down ends it", (h: PointerHold) => h.moved(0), 2],
    ["a move with the button down keeps it", (h: PointerHold) => h.moved(1), 0],
  ])("%s", (_, move, after) => {
    const w = world();
    w.hold.pressed();
    w.sent.length = 0;
    move(w.hold);
    expect(w.sent.length).toBe(after);
  });

  it("sends nothing for a release without a press", () => {
    const w = world();
    w.hold.released();
    w.hold.moved(0);
    expect(w.sent).toEqual([]);
  });

  it("logs refused requests", async () => {
    const w = world(true);
    w.hold.pressed();
    await vi.advanceTimersByTimeAsync(0);
    expect(w.log).toHaveBeenCalledWith("[assist-hit] set_main_pointer_hold failed", new Error("refused"));
  });
});
