// How the modes manager is asked to open: the page events of the walkthrough, the
// application events of the assist bar's mode selector, and the flags a window leaves for
// the meetings page to read when it mounts.
export const openModesDropdownEvent = "onboarding:open-modes-dropdown";
export const openModesManagerEvent = "onboarding:open-modes-manager";
export const closeModesManagerEvent = "onboarding:close-modes-manager";
export const openNewModeEvent = "onboarding:open-new-mode";
export const modeCreatedEvent = "onboarding:mode-created";
export const modeActivatedEvent = "onboarding:mode-activated";

export const appOpenManagerEvent = "open-modes-manager";
export const appOpenNewModeEvent = "open-new-mode";

export const modesOnMountFlag = "open-modes-on-mount";
export const newModeOnMountFlag = "open-new-mode-on-mount";

// The pause between opening the dialog and starting a new mode in it.
export const newModeDelayMs = 160;
export const newModeOnMountDelayMs = 250;

export const dispatchPageEvent = (name: string) => window.dispatchEvent(new CustomEvent(name));

export interface FlagStore {
  get(key: string): string | null;
  remove(key: string): void;
}

export type MountRequest = "new-mode" | "manager" | undefined;

// What the flags ask for at mount: the new-mode flag (local storage) wins; the manager flag
// counts from session or local storage.
export function mountRequest(local: FlagStore, session: FlagStore): MountRequest {
  if (local.get(newModeOnMountFlag) === "1") return "new-mode";
  if (session.get(modesOnMountFlag) === "1" || local.get(modesOnMountFlag) === "1") return "manager";
  return undefined;
}

// Removes the flags a request was read from, so that they act once: the new-mode flag
// alone, or the manager flag from both stores.
export function clearMountFlags(request: MountRequest, local: FlagStore, session: FlagStore): void {
  if (request === "new-mode") local.remove(newModeOnMountFlag);
  if (request === "manager") {
    session.remove(modesOnMountFlag);
    local.remove(modesOnMountFlag);
  }
}
