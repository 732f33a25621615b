// The settings pages' one door to the update provider: the policy, the update state, the
// label rule of update buttons and the update action. Tests of the pages put their own
// provider value in place.
import type { Updates } from "../updates";
import { useUpdates as useProvider } from "../updates";

export type { UpdatePolicy, UpdateState, Updates } from "../updates";
export { readUpdatePolicy, updateButtonLabel } from "../updates";

let standIn: ((provided: Updates) => Updates) | null = null;

// Puts what `use` makes of the provider's value in its place (null: the provider's value again).
export function replaceUpdates(use: ((provided: Updates) => Updates) | null): void {
  standIn = use;
}

export function useUpdates(): Updates {
  const provided = useProvider();
  return standIn === null ? provided : standIn(provided);
}
