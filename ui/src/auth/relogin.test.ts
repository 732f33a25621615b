import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { compareVersions, reloginRequired } from "./relogin";

describe("compareVersions", () => {
  it.each([
    ["1.1.70", "1.1.75", -1],
    ["1.1.76", "1.1.75", 1],
    ["1.1", "1.1.0", 0],
    ["1.1.x", "1.1.0", 0],
    ["2", "1.99.99", 1],
    ["1.10", "1.9", 1],
  ])("%s vs %s is %i", (a, b, sign) => {
    expect(compareVersions(a, b)).toBe(sign);
  });

  it("is antisymmetric", () => {
    const version = fc.array(fc.nat(200), { minLength: 1, maxLength: 4 }).map((parts) => parts.join("."));
    fc.assert(fc.property(version, version, (a, b) => compareVersions(a, b) === -compareVersions(b, a)));
  });
});

describe("reloginRequired", () => {
  it.each([
    ["1.1.70", "1.1.75", "1.1.76", true],
    ["1.1.70", "1.1.75", "1.1.75", true],
    ["1.1.75", "1.1.75", "1.1.76", false],
    ["1.1.70", "1.1.75", "1.1.74", false],
    ["1.1.70", undefined, "1.1.76", false],
    [null, "1.1.75", "1.1.76", false],
    ["1.1.70", "1.1.75", "", false],
  ])("stored %s, required %s, running %s: %s", (stored, required, current, expected) => {
    expect(reloginRequired(stored, required, current)).toBe(expected);
  });
});
