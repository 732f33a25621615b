// The rules of the permissions set-up: which permissions count as allowed, whether the
// panel is needed, where acting on a permission goes, and which one comes next.
import type { PermissionEntry, PermissionId, PermissionState } from "./catalogue";
import { catalogue } from "./catalogue";

export type StatusMap = ReadonlyMap<PermissionId, PermissionState>;

// A permission the back end does not report counts as granted.
export const stateOf = (status: StatusMap, id: PermissionId): PermissionState => status.get(id) ?? "granted";

export const isAllowed = (state: PermissionState): boolean => state === "granted" || state === "restart_required";

export const allowedIn = (status: StatusMap, entry: PermissionEntry): boolean => isAllowed(stateOf(status, entry.id));

export function requiredAllowed(status: StatusMap, entries: readonly PermissionEntry[] = catalogue): boolean {
  return entries.filter((e) => e.tier === "required").every((e) => allowedIn(status, e));
}

export function panelNeeded(status: StatusMap, setupDone: boolean, entries: readonly PermissionEntry[] = catalogue) {
  if (entries.every((e) => allowedIn(status, e))) return false;
  return !(setupDone && requiredAllowed(status, entries));
}

// Whether acting on the permission opens System Settings instead of asking macOS.
export function goesToSettings(entry: PermissionEntry, state: PermissionState, asked: ReadonlySet<PermissionId>) {
  if (state === "denied") return true;
  return asked.has(entry.id) && (entry.kind === "settings" || state !== "not_determined");
}

// The first permission not yet allowed, or the first of the list when all are.
export function firstMissing(status: StatusMap, entries: readonly PermissionEntry[] = catalogue): number {
  const index = entries.findIndex((e) => !allowedIn(status, e));
  return index < 0 ? 0 : index;
}

// The next missing permission after `current`, wrapping around; undefined when none.
export function nextMissing(
  status: StatusMap,
  current: number,
  entries: readonly PermissionEntry[] = catalogue,
): number | undefined {
  for (let step = 1; step < entries.length; step++) {
    const index = (current + step) % entries.length;
    if (!allowedIn(status, entries[index]!)) return index;
  }
  return undefined;
}

export type StatusText =
  "Allowed" | "Allowed · restart to apply" | "Turned off" | "Off in System Settings" | "Waiting for you" | "Not set up";

export function statusText(
  entry: PermissionEntry,
  state: PermissionState,
  asked: ReadonlySet<PermissionId>,
): StatusText {
  if (state === "granted") return "Allowed";
  if (state === "restart_required") return "Allowed · restart to apply";
  if (state === "denied") return entry.kind === "prompt" ? "Turned off" : "Off in System Settings";
  if (goesToSettings(entry, state, asked)) return "Waiting for you";
  return "Not set up";
}

// Reads `get_permissions_status`'s answer: a list of {id, state}.
export function readStatus(value: unknown): Map<PermissionId, PermissionState> {
  const map = new Map<PermissionId, PermissionState>();
  if (!Array.isArray(value)) return map;
  const ids = new Set<string>(catalogue.map((e) => e.id));
  const states = new Set<string>(["granted", "restart_required", "denied", "not_determined"]);
  for (const item of value as unknown[]) {
    if (typeof item !== "object" || item === null) continue;
    const { id, state } = item as { id?: unknown; state?: unknown };
    if (typeof id === "string" && ids.has(id) && typeof state === "string" && states.has(state)) {
      map.set(id as PermissionId, state as PermissionState);
    }
  }
  return map;
}
