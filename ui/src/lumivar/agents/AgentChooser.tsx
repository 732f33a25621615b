// The agent button beside the terminal tabs: the chosen agent, and a menu of the three
// agents, each with a dot and its state. Choosing one that is not installed shows the
// command that installs it, with a copy button.
import { useState } from "react";
import { useDropDown } from "../use-drop-down";
import type { ConnectorKind } from "../terminal/types";
import { connectorKinds, connectorNames } from "../terminal/types";
import { chooserState, isReady } from "./connectors";
import { useAgents } from "./use-agents";
import { CopyHint } from "./CopyHint";

export const chooserTitle = "Choose the agent: Claude Code, Codex or Pi";

export function AgentChooser() {
  const { agents, view } = useAgents();
  const { open, setOpen, box, onKeyDown } = useDropDown();
  const [hint, setHint] = useState<ConnectorKind | null>(null);
  const status = (kind: ConnectorKind) => view.statuses?.[kind];
  const hintStatus = hint === null ? undefined : status(hint);
  return (
    <div ref={box} className="bv-term__shells bv-agents__chooser" onKeyDown={onKeyDown}>
      <button
        type="button"
        className="bv-agents__choose"
        title={chooserTitle}
        aria-label={chooserTitle}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => {
          setHint(null);
          if (!open && view.statuses === null) void agents.refresh(false);
          setOpen(!open);
        }}
      >
        <span className="bv-agents__dot" data-ready={isReady(status(view.chosen), view.notes)} aria-hidden="true" />
        {connectorNames[view.chosen]}
      </button>
      {open && (
        <div className="bv-term__menu bv-agents__menu" role="menu" aria-label="Agents">
          {connectorKinds.map((kind) => (
            <button
              key={kind}
              type="button"
              role="menuitemradio"
              aria-checked={view.chosen === kind}
              className="bv-term__menu-item bv-agents__item"
              onClick={() => {
                agents.choose(kind);
                const known = status(kind);
                if (known !== undefined && !known.installed) setHint(kind);
                else setOpen(false);
              }}
            >
              <span className="bv-agents__dot" data-ready={isReady(status(kind), view.notes)} aria-hidden="true" />
              <span className="bv-agents__name">{connectorNames[kind]}</span>
              <span className="bv-agents__state">{chooserState(status(kind), view.notes)}</span>
            </button>
          ))}
          {hintStatus !== undefined && hintStatus.installHint !== "" && (
            <CopyHint command={hintStatus.installHint} copy={(text) => agents.copyText(text)} />
          )}
        </div>
      )}
    </div>
  );
}
