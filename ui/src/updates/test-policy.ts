// A policy answer for the update tests, with the fields a case changes.
import type { UpdatePolicy } from "./policy";

export const testPolicy = (change: Partial<UpdatePolicy> = {}): UpdatePolicy => ({
  updateAvailable: true,
  latestVersion: "1.2.0",
  currentVersion: "1.1.76",
  notes: "",
  downloadUrl: "https://example.com/brisvale-1.2.0.dmg",
  silent: false,
  mandatory: false,
  reloginRequiredVersion: null,
  ...change,
});
