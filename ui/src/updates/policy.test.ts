import { describe, expect, it } from "vitest";
import { readUpdatePolicy, storedPolicyFor } from "./policy";

const answer = {
  updateAvailable: true,
  latestVersion: "1.2.0",
  mandatory: false,
  silent: false,
  notes: "Faster start",
  currentVersion: "1.1.76",
  downloadUrl: "https://example.com/brisvale.dmg",
  reloginRequiredVersion: null,
};

describe("readUpdatePolicy", () => {
  it("reads a full answer", () => {
    expect(readUpdatePolicy(answer)).toEqual(answer);
  });

  it.each([
    ["null", null],
    ["a text", "1.2.0"],
    ["a list", [answer]],
    ["no updateAvailable", { ...answer, updateAvailable: undefined }],
    ["updateAvailable as text", { ...answer, updateAvailable: "true" }],
    ["no currentVersion", { ...answer, currentVersion: undefined }],
    ["currentVersion as number", { ...answer, currentVersion: 1.1 }],
  ])("refuses %s", (_name, value) => {
    expect(readUpdatePolicy(value)).toBeUndefined();
  });

  it("fills what the answer leaves out or gives in the wrong type", () => {
    expect(
      readUpdatePolicy({
        updateAvailable: false,
        currentVersion: "1.1.76",
        notes: null,
        silent: "yes",
        latestVersion: 2,
      }),
    ).toEqual({
      updateAvailable: false,
      latestVersion: null,
      currentVersion: "1.1.76",
      notes: "",
      downloadUrl: null,
      silent: false,
      mandatory: false,
      reloginRequiredVersion: null,
    });
  });
});

describe("storedPolicyFor", () => {
  const stored = JSON.stringify({ ...answer, currentVersion: "1.1.75" });

  it.each([
    ["answered for the running version", stored, "1.1.75", true],
    ["answered for an older version", stored, "1.1.76", false],
    ["nothing stored", null, "1.1.75", false],
    ["not JSON", "{", "1.1.75", false],
    ["not a policy", JSON.stringify({ currentVersion: "1.1.75" }), "1.1.75", false],
  ])("with a policy %s: used %s", (_name, text, running, used) => {
    expect(storedPolicyFor(text, running) !== undefined).toBe(used);
  });
});
