// The hidden assist bar's hint as a React value (see bar-hidden.ts): it follows the stored
// flag, the visibility events, and the shortcut configuration, read again when the window
// gains focus, when another window changes it and on "shortcuts-updated".
import { useEffect, useState } from "react";
import { storageKey as shortcutsKey } from "../shortcuts/config";
import { updatedEvent as shortcutsUpdatedEvent } from "../shortcuts/sync";
import { useEvent, useShell, useStoredValue } from "../shell/ShellContext";
import { hiddenAfterToggle, hiddenBarHint, hiddenKey, isHiddenFlag, toggleKey } from "./bar-hidden";

export function useHiddenBarHint(): string | undefined {
  const shell = useShell();
  const [stored] = useStoredValue(hiddenKey);
  const [hidden, setHidden] = useState(() => isHiddenFlag(stored));
  const [seen, setSeen] = useState(stored);
  if (seen !== stored) {
    setSeen(stored);
    setHidden(isHiddenFlag(stored));
  }
  useEvent<unknown>("toggle-window-visibility", (payload) => setHidden((now) => hiddenAfterToggle(now, payload)));
  useEvent<unknown>("window-restored", () => setHidden(false));

  const [key, setKey] = useState(() => toggleKey(shell.store.get(shortcutsKey)));
  useEffect(() => {
    const read = () => setKey(toggleKey(shell.store.get(shortcutsKey)));
    window.addEventListener("focus", read);
    const stopStorage = shell.store.onKeyChange(shortcutsKey, read);
    const stopUpdated = shell.bridge.subscribe(shortcutsUpdatedEvent, read);
    return () => {
      window.removeEventListener("focus", read);
      stopStorage();
      stopUpdated();
    };
  }, [shell]);
  return hiddenBarHint(hidden, key, shell.platform === "macos");
}
