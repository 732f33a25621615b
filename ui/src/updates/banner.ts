// What the update banner at the bottom of the summary window shows. It appears only where
// the update is installed by hand (the back end does not install it, or has not said yet)
// and the policy says one is available.
import type { UpdatePolicy } from "./policy";
import type { UpdateState } from "./state";
import { updateBusy, updateButtonLabel } from "./state";

export const bannerText = "A new version is available. Update Brisvale for a better experience.";

export interface BannerView {
  text: string;
  buttonLabel: string;
  disabled: boolean;
}

export function bannerView(
  policy: UpdatePolicy | null,
  selfUpdate: boolean | null,
  state: UpdateState,
): BannerView | null {
  if (policy?.updateAvailable !== true || selfUpdate === true) return null;
  return {
    text: state.phase === "error" ? state.message : bannerText,
    buttonLabel: updateButtonLabel(state, "Update now"),
    disabled: updateBusy(state),
  };
}
