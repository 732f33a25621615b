// The update policy the back end answers to `check_update_policy`, read defensively, and
// the copy of the last valid one kept in local storage. A stored policy only counts for
// the version it was answered for: after the app itself was updated it says nothing.

export interface UpdatePolicy {
  updateAvailable: boolean;
  latestVersion: string | null;
  currentVersion: string;
  notes: string;
  downloadUrl: string | null;
  silent: boolean;
  mandatory: boolean;
  reloginRequiredVersion: string | null;
}

// The last valid policy, as JSON.
export const lastPolicyKey = "app-update:last-policy";

const text = (value: unknown): string | null => (typeof value === "string" ? value : null);

// A policy is valid only when updateAvailable is a boolean and currentVersion a text; the
// other fields fall back to "nothing said" when they are missing or of the wrong type.
export function readUpdatePolicy(value: unknown): UpdatePolicy | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const v = value as Record<string, unknown>;
  if (typeof v.updateAvailable !== "boolean" || typeof v.currentVersion !== "string") return undefined;
  return {
    updateAvailable: v.updateAvailable,
    latestVersion: text(v.latestVersion),
    currentVersion: v.currentVersion,
    notes: text(v.notes) ?? "",
    downloadUrl: text(v.downloadUrl),
    silent: v.silent === true,
    mandatory: v.mandatory === true,
    reloginRequiredVersion: text(v.reloginRequiredVersion),
  };
}

// The stored policy when it is valid and was answered for exactly `runningVersion`.
export function storedPolicyFor(stored: string | null, runningVersion: string): UpdatePolicy | undefined {
  if (stored === null) return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return undefined;
  }
  const policy = readUpdatePolicy(parsed);
  return policy !== undefined && policy.currentVersion === runningVersion ? policy : undefined;
}
