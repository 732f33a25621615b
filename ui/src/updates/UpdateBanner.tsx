// The update banner at the bottom of the summary window: one line and the update button.
import { bannerView } from "./banner";
import { useUpdates } from "./UpdateProvider";
import "./updates.css";

export function UpdateBanner() {
  const updates = useUpdates();
  const view = bannerView(updates.policy, updates.selfUpdate, updates.state);
  if (view === null) return null;
  const downloadUrl = updates.policy?.downloadUrl ?? null;
  return (
    <div className="bv-update-banner" role="region" aria-label="Update">
      <span className="bv-update-banner__text">{view.text}</span>
      <button
        type="button"
        className="bv-update-banner__button"
        disabled={view.disabled}
        onClick={() => void updates.startUpdate(downloadUrl)}
      >
        {view.buttonLabel}
      </button>
    </div>
  );
}
