// The Lumivar tab's "Terminal" section: the tab strip with "New terminal tab" and the
// shell menu, and the terminals themselves, or "Open a terminal" while there is none.
// While the section is shown the tabs are kept listed and their running agents read.
import { useEffect } from "react";
import { ShellMenu } from "./ShellMenu";
import { TabStrip } from "./TabStrip";
import { TerminalView } from "./TerminalView";
import { tabTitle } from "./titles";
import { useTerminal } from "./use-terminal";
import "./terminal.css";

export function TerminalSection() {
  const { terminal, state } = useTerminal();
  useEffect(() => terminal.show(), [terminal]);
  // Views keep one order whatever the strip shows, so reordering never moves a live widget.
  const views = [...state.tabs].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return (
    <div className="bv-term">
      <div className="bv-term__bar">
        <TabStrip terminal={terminal} state={state} />
        <button
          type="button"
          className="bv-term__tool"
          title="New terminal tab"
          aria-label="New terminal tab"
          onClick={() => void terminal.create()}
        >
          <span aria-hidden="true">+</span>
        </button>
        <ShellMenu terminal={terminal} state={state} />
      </div>
      {state.tabs.length === 0 ? (
        state.loaded && (
          <div className="bv-term__empty">
            <button type="button" className="bv-term__open" onClick={() => void terminal.create()}>
              Open a terminal
            </button>
          </div>
        )
      ) : (
        <div className="bv-term__views">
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
    </div>
  );
}
