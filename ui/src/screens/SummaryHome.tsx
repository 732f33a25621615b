// The meeting hub's place in the summary window until the hub itself arrives: a calm
// empty state that points to the assist bar.
import { useEffect } from "react";
import { useNavigate } from "react-router";
import { useShell } from "../shell/ShellContext";

export default function SummaryHome() {
  const navigate = useNavigate();
  return (
    <section className="bv-hub-empty" aria-labelledby="bv-hub-title">
      <div className="bv-hub-empty__art" aria-hidden="true">
        <span />
        <span />
        <span />
      </div>
      <h1 id="bv-hub-title" className="bv-hub-empty__title">
        No meetings yet
      </h1>
      <p className="bv-hub-empty__text">
        Your meetings, their summaries and transcripts will be listed here after your first meeting with Brisvale.
      </p>
      <div className="bv-hub-empty__actions">
        <button type="button" className="bv-button bv-button--primary" onClick={() => void navigate("/audio")}>
          Check your audio devices
        </button>
        <button type="button" className="bv-button" onClick={() => void navigate("/settings")}>
          Settings
        </button>
      </div>
      <SummaryMounted />
    </section>
  );
}

// Declares the summary window ready the first time a summary route shows.
export function SummaryMounted() {
  const { timing, kind } = useShell();
  useEffect(() => {
    if (kind.kind !== "summary" || timing.isReady()) return;
    timing.mark("summary_route_mounted");
    requestAnimationFrame(() => requestAnimationFrame(() => timing.declareReady()));
  }, [kind.kind, timing]);
  return null;
}
