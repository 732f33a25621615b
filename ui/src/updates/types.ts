// What the update provider offers every screen of its window.
import type { UpdatePolicy } from "./policy";
import type { UpdateState } from "./state";

export interface Updates {
  // The last policy, or null before the first answer.
  policy: UpdatePolicy | null;
  // True while the policy says an update is available.
  showUpdateBadge: boolean;
  // Whether the back end installs updates itself; null until it has answered.
  selfUpdate: boolean | null;
  state: UpdateState;
  // Checks the policy now (dropped while a check runs).
  recheck(): void;
  // Takes a policy the screen fetched itself.
  applyPolicy(policy: UpdatePolicy): void;
  // The one action behind every "Update now", "Update", "Restart" and "Restart to update".
  startUpdate(downloadUrl: string | null): Promise<void>;
}
