// The manager's left column: its title, the search box, "New Mode", General and the
// user's modes (the edited one highlighted, the active one checked, an over-long prompt
// flagged) and "Templates".
import * as Dialog from "@radix-ui/react-dialog";
import { useState } from "react";
import { CheckIcon } from "../hub/icons";
import type { CustomMode } from "../state/modes";
import { defaultModeId } from "../state/modes";
import { CloseIcon, PlusIcon, SearchIcon, TemplatesIcon, WarningIcon } from "./icons";
import { modeLabel, promptWarning, searchModes } from "./mode-list";

function ModeRow(props: { label: string; edited: boolean; active: boolean; warning?: string; onOpen: () => void }) {
  return (
    <li>
      <button
        type="button"
        className="bv-mm-list__row"
        aria-current={props.edited ? "true" : undefined}
        onClick={props.onOpen}
      >
        <span className="bv-mm-list__name">{props.label}</span>
        {props.warning !== undefined && (
          <span className="bv-mm-list__warning" role="img" aria-label={props.warning} title={props.warning}>
            <WarningIcon />
          </span>
        )}
        {props.active && (
          <span className="bv-mm-list__check">
            <CheckIcon size={14} />
            <span className="bv-visually-hidden">Active</span>
          </span>
        )}
      </button>
    </li>
  );
}

export function ModeList(props: {
  modes: readonly CustomMode[];
  editedId: string | undefined;
  activeId: string;
  onNewMode: () => void;
  onOpenGeneral: () => void;
  onOpenMode: (mode: CustomMode) => void;
  onTemplates: () => void;
}) {
  const [query, setQuery] = useState("");
  const found = searchModes(props.modes, query);
  const empty = !found.general && found.modes.length === 0;
  return (
    <aside className="bv-mm-list">
      <div className="bv-mm-list__head">
        <div>
          <Dialog.Title className="bv-mm-list__title">Manage modes</Dialog.Title>
          <Dialog.Description className="bv-mm-list__description">
            Modes tune how the assistant listens, summarizes, and suggests.
          </Dialog.Description>
        </div>
        <Dialog.Close className="bv-mm-icon-button" aria-label="Close" title="Close">
          <CloseIcon />
        </Dialog.Close>
      </div>
      <label className="bv-mm-list__search">
        <SearchIcon />
        <input
          type="search"
          placeholder="Search modes…"
          aria-label="Search modes…"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
      </label>
      <button type="button" className="bv-button bv-mm-list__new" data-tour="modes-new" onClick={props.onNewMode}>
        <PlusIcon />
        New Mode
      </button>
      <ul className="bv-mm-list__rows" aria-label="Modes">
        {found.general && (
          <ModeRow
            label="General"
            edited={props.editedId === defaultModeId}
            active={props.activeId === defaultModeId}
            onOpen={props.onOpenGeneral}
          />
        )}
        {found.modes.map((mode) => (
          <ModeRow
            key={mode.id}
            label={modeLabel(mode)}
            edited={props.editedId === mode.id}
            active={props.activeId === mode.id}
            warning={promptWarning(mode)}
            onOpen={() => props.onOpenMode(mode)}
          />
        ))}
      </ul>
      {empty && <p className="bv-mm-list__empty">{`No modes match “${query}”.`}</p>}
      <button type="button" className="bv-mm-list__templates" onClick={props.onTemplates}>
        <TemplatesIcon />
        Templates
      </button>
    </aside>
  );
}
