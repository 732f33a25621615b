// The window's agents controller and its view, for the views.
import { useSyncExternalStore } from "react";
import { useShell } from "../../shell/ShellContext";
import type { AgentsController, AgentsView } from "./controller";
import { windowAgents } from "./window-agents";

export function useAgents(): { agents: AgentsController; view: AgentsView } {
  const agents = windowAgents(useShell());
  const view = useSyncExternalStore(
    (listener) => agents.subscribe(listener),
    () => agents.view(),
  );
  return { agents, view };
}
