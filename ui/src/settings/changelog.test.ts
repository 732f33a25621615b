import { describe, expect, it } from "vitest";
import type { Release } from "./changelog";
import { releaseMonth, releases, releaseVersion } from "./changelog";

const release = (version: string, month: string): Release => ({ version, month, features: [], improvements: [] });
const parts = (version: string) => version.split(".").map(Number);
const newer = (a: string, b: string) => {
  const [x, y] = [parts(a), parts(b)];
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    if ((x[i] ?? 0) !== (y[i] ?? 0)) return (x[i] ?? 0) > (y[i] ?? 0);
  }
  return false;
};

describe("the release notes", () => {
  it.each([
    [release("1.1.76", "2026-12"), "v1.1.76", "December 2026"],
    [release("1.0.0", "2026-01"), "v1.0.0", "January 2026"],
  ])("head a release with its version and month", (r, version, month) => {
    expect(releaseVersion(r)).toBe(version);
    expect(releaseMonth(r)).toBe(month);
  });

  it("list the newest release first, each with something to say", () => {
    for (const [i, r] of releases.entries()) {
      expect(r.features.length + r.improvements.length).toBeGreaterThan(0);
      const next = releases[i + 1];
      if (next !== undefined) expect(newer(r.version, next.version)).toBe(true);
    }
  });
});
