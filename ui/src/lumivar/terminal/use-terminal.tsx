// The window's terminal section controller and its state, for the views.
import { useSyncExternalStore } from "react";
import { useShell } from "../../shell/ShellContext";
import type { TerminalController, TerminalState } from "./controller";
import { windowTerminal } from "./window-terminal";

export function useTerminal(): { terminal: TerminalController; state: TerminalState } {
  const terminal = windowTerminal(useShell());
  const state = useSyncExternalStore(
    (listener) => terminal.subscribe(listener),
    () => terminal.state(),
  );
  return { terminal, state };
}
