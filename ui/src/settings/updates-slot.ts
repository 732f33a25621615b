// The settings pages' one door to the update provider: the policy, the update state, the
// label rule of update buttons and the update action.
export type { UpdatePolicy, UpdateState, Updates } from "../updates";
export { readUpdatePolicy, updateButtonLabel, useUpdates } from "../updates";
