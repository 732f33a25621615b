// The forced re-sign-in after an update: a session first seen under an older version than
// the policy's reloginRequiredVersion must sign in again once the running version reaches
// it.

export const sessionVersionKey = "auth:session-app-version";

// Dot-separated integers; a missing or non-numeric part counts as 0.
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) => v.split(".").map((p) => (/^[0-9]+$/.test(p.trim()) ? Number.parseInt(p, 10) : 0));
  const left = parts(a);
  const right = parts(b);
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const diff = (left[i] ?? 0) - (right[i] ?? 0);
    if (diff !== 0) return Math.sign(diff);
  }
  return 0;
}

export function reloginRequired(
  stored: string | null | undefined,
  required: string | null | undefined,
  current: string | null | undefined,
): boolean {
  if (!stored || !required || !current) return false;
  return compareVersions(stored, required) < 0 && compareVersions(current, required) >= 0;
}
