// The same screen-capture switch as one pill for the general settings page's header: it
// reads "Detectable" or "Undetectable" and a click turns it to the other.
import { pillLabel } from "./detectability";
import { useDetectability } from "./use-detectability";
import "./detectability.css";

export function DetectabilityPill() {
  const { detectable, change } = useDetectability();
  return (
    <button
      type="button"
      className={`bv-detect-pill${detectable ? "" : " bv-detect-pill--hidden"}`}
      aria-label={pillLabel(detectable)}
      data-walkthrough="settings-undetectable"
      onClick={() => void change(!detectable)}
    >
      <span className="bv-detect-pill__dot" aria-hidden="true" />
      {detectable ? "Detectable" : "Undetectable"}
    </button>
  );
}
