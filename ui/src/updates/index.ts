// The update prompts of the interface: the policy, the window's update state and its
// provider, the label rule of every update button, and the summary window's banner and
// restart prompt.
export type { UpdatePolicy } from "./policy";
export { readUpdatePolicy } from "./policy";
export type { UpdateState } from "./state";
export { updateButtonLabel } from "./state";
export type { Updates } from "./types";
export { UpdateProvider, useUpdates } from "./UpdateProvider";
export { UpdateBanner } from "./UpdateBanner";
export { UpdateRestartPrompt } from "./RestartPrompt";
