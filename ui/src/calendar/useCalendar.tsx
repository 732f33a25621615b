// The calendar loader as screens use it: the visible events and load status of this
// screen, backed by the window's shared cache, with the hide, delete and reload actions.
import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { useShell } from "../shell/ShellContext";
import type { CalendarEvent } from "./events";
import { hiddenEvents } from "./hidden-events";
import type { LoadStatus } from "./loader";
import { CalendarLoader } from "./loader";
import { requiresCalendarReconnect, requiresSignIn } from "./load-errors";
import { windowCalendar } from "./window-calendar";

export interface CalendarOptions {
  autoFetch?: boolean;
  // Off unless positive.
  pollInterval?: number;
}

export interface CalendarData {
  events: readonly CalendarEvent[];
  status: LoadStatus;
  error: string | null;
  isLoading: boolean;
  isEmpty: boolean;
  isTauri: boolean;
  requiresCalendarReconnect: boolean;
  requiresSignIn: boolean;
  hideEventLocally: (id: string) => void;
  deleteEventFromGoogle: (id: string) => Promise<boolean>;
  isDeletingEvent: (id: string) => boolean;
  refetch: () => Promise<void>;
}

export function useCalendar({ autoFetch = true, pollInterval = 0 }: CalendarOptions = {}): CalendarData {
  const shell = useShell();
  const [loader] = useState(
    () =>
      new CalendarLoader({
        desktop: shell.desktop,
        invoke: shell.invoke,
        cache: windowCalendar().cache,
        hidden: hiddenEvents(shell.store),
        toaster: shell.toaster,
      }),
  );
  const state = useSyncExternalStore(
    (listener) => loader.subscribe(listener),
    () => loader.state(),
  );

  useEffect(() => {
    const unmount = loader.mount();
    const unregister = windowCalendar().register(loader, shell.toaster);
    if (autoFetch) void loader.load();
    const timer = pollInterval > 0 ? setInterval(() => void loader.load(), pollInterval) : undefined;
    return () => {
      clearInterval(timer);
      unregister();
      unmount();
    };
  }, [loader, autoFetch, pollInterval, shell.toaster]);

  const hideEventLocally = useCallback((id: string) => loader.hide(id), [loader]);
  const deleteEventFromGoogle = useCallback((id: string) => loader.remove(id), [loader]);
  const refetch = useCallback(() => loader.load(true), [loader]);

  return {
    events: state.events,
    status: state.status,
    error: state.error,
    isLoading: state.status === "loading",
    isEmpty: state.status === "success" && state.events.length === 0,
    isTauri: shell.desktop,
    requiresSignIn: requiresSignIn(state.error),
    requiresCalendarReconnect: requiresCalendarReconnect(state.error),
    hideEventLocally,
    deleteEventFromGoogle,
    isDeletingEvent: (id) => state.deleting.has(id),
    refetch,
  };
}
