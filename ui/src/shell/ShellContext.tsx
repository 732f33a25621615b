// The window's shared services for views, and hooks over them.
import { createContext, useCallback, useContext, useEffect, useRef, useSyncExternalStore } from "react";
import type { SignInState } from "../auth/sign-in";
import type { Shell } from "./shell";

export const ShellContext = createContext<Shell | undefined>(undefined);

export function useShell(): Shell {
  const shell = useContext(ShellContext);
  if (shell === undefined) throw new Error("useShell outside ShellContext");
  return shell;
}

export function useSignIn(): SignInState & {
  signIn: () => Promise<void>;
  signOut: () => Promise<void>;
  cancelSignIn: () => Promise<void>;
} {
  const { signIn } = useShell();
  const state = useSyncExternalStore(
    (listener) => signIn.subscribe(listener),
    () => signIn.getState(),
  );
  return {
    ...state,
    signIn: () => signIn.signIn(),
    signOut: () => signIn.signOut(),
    cancelSignIn: () => signIn.cancelSignIn(),
  };
}

// Listens to a back-end event while the component is shown; the handler may change
// between renders without re-subscribing.
export function useEvent<T = unknown>(event: string, handler: (payload: T) => void): void {
  const { bridge } = useShell();
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => bridge.subscribe<T>(event, (received) => latest.current(received.payload)), [bridge, event]);
}

// A stored setting that follows other windows' changes.
export function useStoredValue(key: string): [string | null, (value: string | null) => void] {
  const { store } = useShell();
  const subscribe = useCallback(
    (listener: () => void) => {
      const stop = store.onKeyChange(key, listener);
      const local = (event: Event) => {
        if ((event as CustomEvent<string>).detail === key) listener();
      };
      window.addEventListener("bv-store-local", local);
      return () => {
        stop();
        window.removeEventListener("bv-store-local", local);
      };
    },
    [store, key],
  );
  const value = useSyncExternalStore(subscribe, () => store.get(key));
  const set = useCallback(
    (next: string | null) => {
      if (next === null) store.remove(key);
      else store.set(key, next);
      // The storage event reaches only the other windows; tell this one's readers too.
      window.dispatchEvent(new CustomEvent("bv-store-local", { detail: key }));
    },
    [store, key],
  );
  return [value, set];
}
