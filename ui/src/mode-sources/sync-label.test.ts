import { describe, expect, it } from "vitest";
import { syncLabel } from "./sync-label";

const now = new Date(2025, 4, 20, 12, 0, 0).getTime();
const second = 1000;
const minute = 60 * second;
const hour = 60 * minute;

describe("syncLabel", () => {
  it.each([
    [null, "Not synced yet"],
    [now, "Synced just now"],
    [now - 44 * second, "Synced just now"],
    [now - 50 * second, "Synced 1 min ago"],
    [now - 59 * minute - 50 * second, "Synced 59 min ago"],
    [now - hour, "Synced 1 h ago"],
    [now - 23 * hour - 59 * minute, "Synced 23 h ago"],
    [now + 5 * second, "Synced just now"],
  ])("a sync at %j reads %s", (at, label) => expect(syncLabel(at, now)).toBe(label));

  it("gives the local date of a sync a day or more ago", () => {
    const at = now - 24 * hour;
    expect(syncLabel(at, now, "en-US")).toBe(`Synced ${new Date(at).toLocaleDateString("en-US")}`);
  });
});
