// The page's meeting card as React state: one SummaryLoader per meeting (and per waiting
// for its summary or not), running while the page is shown and fed the "summary-ready"
// and "spool-reconciled" events.
import { useCallback, useEffect, useMemo, useSyncExternalStore } from "react";
import { useEvent } from "../shell/ShellContext";
import type { StoredCard } from "../summary/card";
import type { LoaderClock, LoaderState } from "./page-loader";
import { SummaryLoader } from "./page-loader";
import type { PageServices } from "./page-services";

export const browserClock: LoaderClock = {
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

export function useSummaryLoader(
  conversationId: string,
  awaiting: boolean,
  services: PageServices,
): [LoaderState, (card: StoredCard) => void] {
  const { invoke, log } = services;
  const loader = useMemo(
    () => new SummaryLoader({ invoke, clock: browserClock, log }, conversationId, awaiting),
    [conversationId, awaiting, invoke, log],
  );
  const subscribe = useCallback((listener: () => void) => loader.subscribe(listener), [loader]);
  const state = useSyncExternalStore(subscribe, () => loader.state());

  useEffect(() => {
    void loader.start();
    return () => loader.stop();
  }, [loader]);

  useEvent("summary-ready", (payload) => loader.onSummaryReady(payload));
  useEvent("spool-reconciled", (payload) => loader.onSpoolReconciled(payload));

  const setCard = useCallback((card: StoredCard) => loader.setCard(card), [loader]);
  return [state, setCard];
}
