// Every way the meeting hub opens the modes manager: the hub's mode selector ("Manage
// modes", "Add new Mode"), the assist bar's application events, the walkthrough's page
// events and the flags other screens leave for the hub's mount.
import { useEffect, useRef, useState } from "react";
import { createSettingsStore } from "../shell/settings-store";
import { useEvent, useShell } from "../shell/ShellContext";
import type { FlagStore } from "./opening";
import {
  appOpenManagerEvent,
  appOpenNewModeEvent,
  clearMountFlags,
  closeModesManagerEvent,
  dispatchPageEvent,
  modesOnMountFlag,
  mountRequest,
  newModeDelayMs,
  newModeOnMountDelayMs,
  newModeOnMountFlag,
  openModesManagerEvent,
  openNewModeEvent,
} from "./opening";

function sessionFlags(): FlagStore {
  let storage: Storage | undefined;
  try {
    storage = window.sessionStorage;
  } catch (error) {
    console.warn("[Modes] session storage is not available:", error);
  }
  return createSettingsStore(storage, undefined);
}

// Listens to a page event (a window CustomEvent) while the component is shown.
function usePageEvent(name: string, handler: () => void) {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    const listener = () => latest.current();
    window.addEventListener(name, listener);
    return () => window.removeEventListener(name, listener);
  }, [name]);
}

interface DialogState {
  open: boolean;
  // The dialog opens on a new mode instead of the selected one.
  startWithNewMode: boolean;
}

export function useModesManagerOpening() {
  const { store } = useShell();
  const [request] = useState(() => mountRequest(store, sessionFlags()));
  const [state, setState] = useState<DialogState>({ open: request !== undefined, startWithNewMode: false });

  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const later = (ms: number, run: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      run();
    }, ms);
    timers.current.add(timer);
  };
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const openManager = () => setState((s) => (s.open ? s : { open: true, startWithNewMode: false }));
  // Opens the dialog, then asks it for a new mode once it is shown.
  const openWithNewMode = (delayMs: number) => {
    openManager();
    later(delayMs, () => dispatchPageEvent(openNewModeEvent));
  };

  // The flags act once: they are removed at mount, and a new mode follows the opening.
  useEffect(() => {
    clearMountFlags(request, store, sessionFlags());
    if (request !== "new-mode") return;
    const timer = setTimeout(() => dispatchPageEvent(openNewModeEvent), newModeOnMountDelayMs);
    return () => clearTimeout(timer);
  }, [request, store]);

  useEvent(appOpenManagerEvent, () => {
    store.remove(modesOnMountFlag);
    openManager();
  });
  useEvent(appOpenNewModeEvent, () => {
    store.remove(newModeOnMountFlag);
    openWithNewMode(newModeDelayMs);
  });
  usePageEvent(openModesManagerEvent, openManager);
  usePageEvent(closeModesManagerEvent, () => setState({ open: false, startWithNewMode: false }));
  // While the dialog is open it starts the new mode itself; a closed one opens on it.
  usePageEvent(openNewModeEvent, () => setState((s) => (s.open ? s : { open: true, startWithNewMode: true })));

  return {
    open: state.open,
    startWithNewMode: state.startWithNewMode,
    close: () => setState({ open: false, startWithNewMode: false }),
    // The hub's mode selector: "Manage modes" and "Add new Mode".
    openManager,
    openNewMode: () => openWithNewMode(newModeDelayMs),
  };
}
