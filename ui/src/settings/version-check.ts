// The general page's "Version" row: the line that names the running version, and the
// notice a "Check for updates" ends with, built from the policy the back end answered
// (undefined when it answered nothing usable).
import type { UpdatePolicy } from "./updates-slot";

export type VersionRead = { status: "loading" } | { status: "known"; version: string } | { status: "failed" };

export const updateButtonIdleLabel = "Update";

export function versionLine(read: VersionRead): string {
  const shown = read.status === "loading" ? "…" : read.status === "failed" ? "Unknown" : read.version;
  return `You are currently using BrisVale version ${shown}`;
}

export interface CheckNotice {
  title: string;
  description: string;
  error: boolean;
}

// A missing version leaves two spaces in a sentence: they close up into one.
const tidy = (sentence: string): string => sentence.replace(/\s+/g, " ").trim();

export function updateCheckNotice(policy: UpdatePolicy | undefined, runningVersion: string | null): CheckNotice {
  if (policy === undefined) {
    return {
      title: "Couldn't check for updates",
      description: "We couldn't reach the update service. Please try again.",
      error: true,
    };
  }
  if (policy.updateAvailable) {
    return {
      title: "Update available",
      description: tidy(`BrisVale ${policy.latestVersion ?? ""} is ready to install.`),
      error: false,
    };
  }
  const current = policy.currentVersion.trim() !== "" ? policy.currentVersion : (runningVersion ?? "");
  return {
    title: "You're up to date",
    description: tidy(`BrisVale ${current} is the latest version.`),
    error: false,
  };
}
