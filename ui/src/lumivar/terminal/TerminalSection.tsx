// The Lumivar tab's "Terminal" section: the tab strip (the wheel scrolls it; a faded tab's
// program ended; a dot marks a tab in which an agent program runs, named in its tooltip)
// with "New terminal tab", the shell menu, the agent chooser and the switch of the live
// transcript rail, and the terminals themselves, or "Open a terminal" while there is none.
// While the chosen agent needs setup and no sign-in runs, the setup screen takes the
// section's place.
// While the section is shown the tabs are kept listed and their running agents read.
import { useEffect } from "react";
import { AgentChooser } from "../agents/AgentChooser";
import { showRailKey } from "../agents/controller";
import { SetupScreen } from "../agents/SetupScreen";
import { TranscriptRail } from "../agents/TranscriptRail";
import { useAgents } from "../agents/use-agents";
import { useStoredValue } from "../../shell/ShellContext";
import { TabBar } from "../tab-strip/TabBar";
import { ShellMenu } from "./ShellMenu";
import { TerminalView } from "./TerminalView";
import { tabTitle } from "./titles";
import { connectorNames } from "./types";
import { useTerminal } from "./use-terminal";
import "./terminal.css";
import "../agents/agents.css";

export function TerminalSection() {
  const { terminal, state } = useTerminal();
  const { agents, view } = useAgents();
  const [rail, setRail] = useStoredValue(showRailKey);
  const railShown = rail === "true";
  useEffect(() => terminal.show(), [terminal]);
  if (view.setupNeeded && view.signingIn === null)
    return (
      <div className="bv-tabbed bv-term">
        <SetupScreen agents={agents} view={view} />
      </div>
    );
  // Views keep one order whatever the strip shows, so reordering never moves a live widget.
  const views = [...state.tabs].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return (
    <div className="bv-tabbed bv-term">
      <TabBar
        label="Terminal tabs"
        tabs={state.tabs.map((tab) => {
          const agent = state.running[tab.id];
          return {
            id: tab.id,
            title: tabTitle(tab),
            // Ended programs leave their tab faded.
            className: tab.exited ? "bv-term__tab--ended" : undefined,
            mark: agent != null && <span className="bv-tabbed__dot" title={connectorNames[agent]} />,
          };
        })}
        selected={state.selected}
        onSelect={(id) => terminal.select(id)}
        onClose={(id) => void terminal.close(id)}
        onReorder={(order) => terminal.reorder(order)}
        wheelScrolls
        newLabel="New terminal tab"
        onNew={() => void terminal.create()}
      >
        <ShellMenu terminal={terminal} state={state} />
        <AgentChooser />
        <button
          type="button"
          className="bv-tabbed__tool"
          title="Live transcript"
          aria-label="Live transcript"
          aria-pressed={railShown}
          onClick={() => setRail(railShown ? "false" : "true")}
        >
          <span aria-hidden="true">≡</span>
        </button>
      </TabBar>
      <div className="bv-term__body">
        {state.tabs.length === 0 ? (
          state.loaded && (
            <div className="bv-term__empty">
              <button type="button" className="bv-tabbed__open" onClick={() => void terminal.create()}>
                Open a terminal
              </button>
            </div>
          )
        ) : (
          <div className="bv-tabbed__area bv-term__views">
            {views.map((tab) => (
              <TerminalView
                key={tab.id}
                terminal={terminal}
                id={tab.id}
                visible={tab.id === state.selected}
                label={tabTitle(tab)}
              />
            ))}
          </div>
        )}
        {railShown && <TranscriptRail />}
      </div>
    </div>
  );
}
