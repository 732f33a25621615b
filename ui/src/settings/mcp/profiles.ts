// The kinds of outside assistant a connection is made for, in the order the connect form
// offers them, and the choices of how long a new connection lasts.

export type ProfileId = "claude-code" | "codex" | "claude-desktop" | "pi" | "other";

export const profiles: readonly { id: ProfileId; label: string }[] = [
  { id: "claude-code", label: "Claude Code" },
  { id: "codex", label: "Codex" },
  { id: "claude-desktop", label: "Claude Desktop" },
  { id: "pi", label: "Pi" },
  { id: "other", label: "Other" },
];

// The label of a profile id; an id this interface does not know is shown as it is.
export function profileLabel(id: string): string {
  return profiles.find((profile) => profile.id === id)?.label ?? id;
}

// Days until a new connection expires; null keeps it until it is revoked.
export type ExpiryDays = 7 | 30 | 90 | null;

export const expiryChoices: readonly { label: string; days: ExpiryDays }[] = [
  { label: "7 days", days: 7 },
  { label: "30 days", days: 30 },
  { label: "90 days", days: 90 },
  { label: "Until revoked", days: null },
];

export const defaultExpiryDays: ExpiryDays = 90;
