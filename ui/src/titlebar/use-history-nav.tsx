// The page's history as the title bar sees it: one numbering per window, installed while
// the bar is shown.
import { useEffect, useState, useSyncExternalStore } from "react";
import type { HistoryNav, NavState } from "./history-nav";
import { createHistoryNav } from "./history-nav";

export function useHistoryNav(): { nav: HistoryNav; state: NavState } {
  const [nav] = useState(() => createHistoryNav(window, (state) => new PopStateEvent("popstate", { state })));
  useEffect(() => nav.install(), [nav]);
  const state = useSyncExternalStore(nav.subscribe, nav.getState);
  return { nav, state };
}
