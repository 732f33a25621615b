// The summary window's boot splash: the same lime screen the entry document paints, kept
// above everything until the window is ready, then faded out. While it shows, the back
// end is asked to reveal the window once its first frame is painted.
import { useEffect, useState } from "react";
import { useShell } from "./ShellContext";

export const readyLimitMs = 8000;
const revealDelayMs = 80;
const fadeMs = 320;

export function BootSplash() {
  const { timing, invoke } = useShell();
  const [phase, setPhase] = useState<"shown" | "fading" | "gone">(timing.isReady() ? "gone" : "shown");

  useEffect(() => {
    const reveal = () => {
      invoke("reveal_summary_window").catch(() => {});
    };
    const revealTimer = setTimeout(reveal, revealDelayMs);
    requestAnimationFrame(() => requestAnimationFrame(reveal));
    const limit = setTimeout(() => timing.declareReady(), readyLimitMs);
    let fade: ReturnType<typeof setTimeout> | undefined;
    const stop = timing.onReady(() => {
      setPhase((p) => (p === "gone" ? p : "fading"));
      fade = setTimeout(() => setPhase("gone"), fadeMs);
    });
    return () => {
      clearTimeout(revealTimer);
      clearTimeout(limit);
      if (fade !== undefined) clearTimeout(fade);
      stop();
    };
  }, [invoke, timing]);

  if (phase === "gone") return null;
  return (
    <div className={`bv-boot-splash${phase === "fading" ? " bv-boot-splash--fading" : ""}`} aria-hidden="true">
      <img src="/brisvale_logo_dark.png" alt="" draggable={false} />
    </div>
  );
}
