// Follows the Lumivar setting in this window and in others.
import { useCallback, useSyncExternalStore } from "react";
import { useShell } from "../shell/ShellContext";
import { isLumivarOn, lumivarEnabledEvent, lumivarEnabledKey } from "./enabled";

export function useLumivarEnabled(): boolean {
  const { store } = useShell();
  const subscribe = useCallback(
    (listener: () => void) => {
      const stop = store.onKeyChange(lumivarEnabledKey, listener);
      const local = (event: Event) => {
        if (event.type === lumivarEnabledEvent || (event as CustomEvent<string>).detail === lumivarEnabledKey)
          listener();
      };
      window.addEventListener(lumivarEnabledEvent, local);
      window.addEventListener("bv-store-local", local);
      return () => {
        stop();
        window.removeEventListener(lumivarEnabledEvent, local);
        window.removeEventListener("bv-store-local", local);
      };
    },
    [store],
  );
  return useSyncExternalStore(subscribe, () => isLumivarOn(store.get(lumivarEnabledKey)));
}
