import { describe, expect, it } from "vitest";
import type { UpdatePolicy } from "./updates-slot";
import { updateCheckNotice, versionLine } from "./version-check";

const policy = (o: Partial<UpdatePolicy>): UpdatePolicy => ({
  updateAvailable: false,
  latestVersion: null,
  currentVersion: "1.1.76",
  notes: "",
  downloadUrl: null,
  silent: false,
  mandatory: false,
  reloginRequiredVersion: null,
  ...o,
});

describe("the version row", () => {
  it.each([
    [{ status: "loading" } as const, "You are currently using BrisVale version …"],
    [{ status: "failed" } as const, "You are currently using BrisVale version Unknown"],
    [{ status: "known", version: "1.1.76" } as const, "You are currently using BrisVale version 1.1.76"],
  ])("reads %j as %j", (read, line) => {
    expect(versionLine(read)).toBe(line);
  });

  it.each([
    [
      "an update",
      policy({ updateAvailable: true, latestVersion: "1.2.0" }),
      "1.1.76",
      "Update available",
      "BrisVale 1.2.0 is ready to install.",
    ],
    [
      "an update without its version",
      policy({ updateAvailable: true }),
      "1.1.76",
      "Update available",
      "BrisVale is ready to install.",
    ],
    ["no update", policy({}), "9.9.9", "You're up to date", "BrisVale 1.1.76 is the latest version."],
    [
      "no update and no current version",
      policy({ currentVersion: "" }),
      "1.1.75",
      "You're up to date",
      "BrisVale 1.1.75 is the latest version.",
    ],
    [
      "no update and no version at all",
      policy({ currentVersion: "" }),
      null,
      "You're up to date",
      "BrisVale is the latest version.",
    ],
  ])("words %s", (_, answer, running, title, description) => {
    expect(updateCheckNotice(answer, running)).toEqual({ title, description, error: false });
  });

  it("words a check that got no answer", () => {
    expect(updateCheckNotice(undefined, "1.1.76")).toEqual({
      title: "Couldn't check for updates",
      description: "We couldn't reach the update service. Please try again.",
      error: true,
    });
  });
});
