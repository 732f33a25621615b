// The window's browser section controller and its state, for the views.
import { useSyncExternalStore } from "react";
import { useShell } from "../../shell/ShellContext";
import type { BrowserController, BrowserState } from "./controller";
import { windowBrowser } from "./window-browser";

export function useBrowser(): { browser: BrowserController; state: BrowserState } {
  const browser = windowBrowser(useShell());
  const state = useSyncExternalStore(
    (listener) => browser.subscribe(listener),
    () => browser.state(),
  );
  return { browser, state };
}
