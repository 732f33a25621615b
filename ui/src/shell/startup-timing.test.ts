import { describe, expect, it } from "vitest";
import { createStartupTiming } from "./startup-timing";

describe("start-up timing", () => {
  it("writes marks, steps and one ready line through dev_log, and ignores log failures", async () => {
    const lines: string[] = [];
    let now = 12.4;
    const timing = createStartupTiming({
      invoke: (_cmd, args) => {
        lines.push(String(args.line));
        return Promise.reject("no log");
      },
      now: () => now,
    });
    timing.mark("main_entry");
    await timing.timedStep("sync_os_autostart", () => {
      now += 3.26;
      return "done";
    });
    await expect(
      timing.timedStep("set_always_on_top", () => {
        now += 1;
        throw new Error("refused");
      }),
    ).rejects.toThrow("refused");
    let told = 0;
    timing.onReady(() => told++);
    timing.declareReady();
    timing.declareReady();
    timing.onReady(() => told++);
    expect(told).toBe(2);
    expect(lines).toEqual([
      "[StartupTiming] mark=main_entry at=12",
      "[StartupTiming] step=sync_os_autostart ms=3.3 at=16",
      "[StartupTiming] step=set_always_on_top ms=1.0 at=17",
      "[StartupTiming] step=ready total_ms_since_page_start=17",
    ]);
  });
});
