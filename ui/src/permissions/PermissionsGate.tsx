// The permissions gate inside the sign-in gate: content at once off macOS; on macOS the
// summary window may show the set-up panel first, and the other windows wait for it.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import type { ReactNode } from "react";
import { useShell } from "../shell/ShellContext";
import { createPermissionsGate } from "./gate";
import { SetupPanel } from "./SetupPanel";

export function PermissionsGate({ children }: { children: ReactNode }) {
  const shell = useShell();
  const gate = useMemo(
    () =>
      createPermissionsGate({
        platform: shell.platform,
        label: shell.label,
        invoke: (cmd, args) => shell.invoke(cmd, args),
        subscribe: (event, handler) => shell.bridge.subscribe(event, () => handler()),
        storeGet: (key) => shell.store.get(key),
        storeSet: (key, value) => shell.store.set(key, value),
      }),
    [shell],
  );
  useEffect(() => () => gate.dispose(), [gate]);
  const state = useSyncExternalStore(
    (listener) => gate.subscribe(listener),
    () => gate.getState(),
  );
  useEffect(() => {
    if (state === "panel") {
      requestAnimationFrame(() => requestAnimationFrame(() => shell.timing.declareReady()));
    }
  }, [shell.timing, state]);

  if (state === "open") return <>{children}</>;
  if (state === "panel") return <SetupPanel onEnd={(end) => gate.finish(end)} />;
  return null;
}
