// A settings page that this build does not offer yet: its frame with a calm empty state.
import { useLocation } from "react-router";
import { activeEntry } from "./entries";
import { PageFrame } from "./PageFrame";

export default function EmptySettingsPage() {
  const entry = activeEntry(useLocation().pathname);
  return (
    <PageFrame title={entry?.title ?? "Settings"} description={entry?.description ?? ""}>
      <div className="bv-empty">
        <svg width="40" height="40" viewBox="0 0 40 40" aria-hidden="true" className="bv-empty__icon">
          <rect x="6" y="9" width="28" height="22" rx="5" fill="none" stroke="currentColor" strokeWidth="2" />
          <path d="M12 17h16M12 23h10" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
        </svg>
        <p className="bv-empty__title">Nothing to set here yet</p>
        <p className="bv-empty__text">These settings arrive in a later version of Brisvale.</p>
      </div>
    </PageFrame>
  );
}
