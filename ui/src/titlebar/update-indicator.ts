// The update signs of the title bar: what the user-menu button shows and the update entry
// of the user menu. Where the back end installs updates itself the button follows the
// download and install; otherwise it only marks that an update is available.
import { updateButtonLabel } from "../updates/state";
import type { Updates } from "../updates/types";

type UpdateView = Pick<Updates, "policy" | "selfUpdate" | "state">;

export interface ButtonIndicator {
  dot: "Update available" | "Update ready" | null;
  // Percent shown as a ring around the avatar.
  ring: number | null;
  status: string | null;
}

const none: ButtonIndicator = { dot: null, ring: null, status: null };

export function userButtonIndicator({ policy, selfUpdate, state }: UpdateView): ButtonIndicator {
  if (selfUpdate !== true) return policy?.updateAvailable === true ? { ...none, dot: "Update available" } : none;
  switch (state.phase) {
    case "downloading":
      return state.percent === null
        ? { ...none, status: "0%" }
        : { ...none, ring: state.percent, status: `${state.percent}%` };
    case "ready":
      return { dot: "Update ready", ring: null, status: state.message ?? "Restart to update" };
    case "applying":
      return { ...none, ring: 100, status: "Updating…" };
    case "error":
      return { ...none, status: state.message };
    case "idle":
      return none;
  }
}

export const newUpdateLabel = "New Update Available";

export interface UpdateMenuEntry {
  label: string;
  // "v" and the newest version, when the policy names one.
  badge: string | null;
  // "restart" installs the ready update; "settings" opens the general settings page.
  action: "restart" | "settings";
}

export function updateMenuEntry({ policy, selfUpdate, state }: UpdateView): UpdateMenuEntry | null {
  if (policy?.updateAvailable !== true) return null;
  const installs = selfUpdate === true;
  return {
    label: installs ? updateButtonLabel(state, newUpdateLabel) : newUpdateLabel,
    badge: policy.latestVersion !== null && policy.latestVersion !== "" ? `v${policy.latestVersion}` : null,
    action: installs && state.phase === "ready" ? "restart" : "settings",
  };
}
