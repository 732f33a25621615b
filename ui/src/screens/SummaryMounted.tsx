// Declares the summary window ready the first time a summary route shows.
import { useEffect } from "react";
import { useShell } from "../shell/ShellContext";

export function SummaryMounted() {
  const { timing, kind } = useShell();
  useEffect(() => {
    if (kind.kind !== "summary" || timing.isReady()) return;
    timing.mark("summary_route_mounted");
    requestAnimationFrame(() => requestAnimationFrame(() => timing.declareReady()));
  }, [kind.kind, timing]);
  return null;
}
