// The switch that hides the assist windows from screen capture, as two segments
// ("Visible" / "Stealth") for the meeting hub's header.
import { segmentTitle } from "./detectability";
import { useDetectability } from "./use-detectability";
import "./detectability.css";

export function DetectabilitySwitch() {
  const { detectable, change } = useDetectability();
  return (
    <div
      className="bv-detect-segments"
      role="group"
      aria-label="Screen capture"
      data-walkthrough="settings-undetectable"
    >
      {[true, false].map((value) => (
        <button
          key={String(value)}
          type="button"
          className="bv-detect-segments__item"
          aria-pressed={detectable === value}
          title={segmentTitle(value)}
          onClick={() => void change(value)}
        >
          {value ? "Visible" : "Stealth"}
        </button>
      ))}
    </div>
  );
}
