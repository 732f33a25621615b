// The update provider: runs the window's policy checker while it is mounted and hands the
// window's update machine to the screens inside it. Outside a provider, useUpdates gives
// an inert value (no policy, idle, actions that do nothing).
import { createContext, useContext, useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import type { ReactNode } from "react";
import { useShell } from "../shell/ShellContext";
import type { PolicyChecker } from "./checker";
import { startPolicyChecker } from "./checker";
import type { Updates } from "./types";
import { windowUpdateMachine } from "./window-machine";

const inert: Updates = {
  policy: null,
  showUpdateBadge: false,
  selfUpdate: null,
  state: { phase: "idle" },
  recheck: () => {},
  applyPolicy: () => {},
  startUpdate: () => Promise.resolve(),
};

const UpdatesContext = createContext<Updates | undefined>(undefined);

export function useUpdates(): Updates {
  return useContext(UpdatesContext) ?? inert;
}

function listenWindow(event: "focus" | "online", listener: () => void): () => void {
  window.addEventListener(event, listener);
  return () => window.removeEventListener(event, listener);
}

export function UpdateProvider({ children }: { children: ReactNode }) {
  const shell = useShell();
  const machine = useMemo(() => windowUpdateMachine(shell), [shell]);
  const snapshot = useSyncExternalStore(machine.subscribe, machine.getSnapshot);
  const checker = useRef<PolicyChecker | null>(null);

  useEffect(() => {
    const running = startPolicyChecker({
      invoke: (cmd, args) => shell.invoke(cmd, args),
      now: () => Date.now(),
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      getItem: (key) => shell.store.get(key),
      setItem: (key, value) => shell.store.set(key, value),
      onFocus: (listener) => listenWindow("focus", listener),
      onOnline: (listener) => listenWindow("online", listener),
      selfUpdateSupported: () => machine.selfUpdateSupported(),
      hasPolicy: () => machine.getSnapshot().policy !== null,
      apply: (policy) => machine.applyPolicy(policy),
    });
    checker.current = running;
    return () => {
      running.stop();
      if (checker.current === running) checker.current = null;
    };
  }, [machine, shell]);

  const value = useMemo<Updates>(
    () => ({
      policy: snapshot.policy,
      showUpdateBadge: snapshot.policy?.updateAvailable === true,
      selfUpdate: snapshot.selfUpdate,
      state: snapshot.state,
      recheck: () => checker.current?.check(),
      applyPolicy: machine.applyPolicy,
      startUpdate: machine.startUpdate,
    }),
    [machine, snapshot],
  );

  return <UpdatesContext.Provider value={value}>{children}</UpdatesContext.Provider>;
}
