// The toolbar: moving about, the address trail (or the address field), the search box,
// the file actions and the two switches.
import { useEffect, useRef, useState } from "react";
import type { ReactNode } from "react";
import type { FilesController, FilesState } from "./controller";
import { openFolderPath, searchShown } from "./controller";
import {
  BackIcon,
  CopyIcon,
  CutIcon,
  DeleteIcon,
  ForwardIcon,
  NewFileIcon,
  NewFolderIcon,
  PasteIcon,
  RefreshIcon,
  RenameIcon,
  TerminalIcon,
  UpIcon,
} from "./icons";
import { baseName, crumbs } from "./paths";
import { dragType, readDragged } from "./transfer";

function ToolButton({
  title,
  onClick,
  disabled = false,
  children,
}: {
  title: string;
  onClick: (event: React.MouseEvent) => void;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="bv-files__tool"
      title={title}
      aria-label={title}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function Switch({ label, on, onChange }: { label: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <button type="button" role="switch" aria-checked={on} className="bv-files__switch" onClick={() => onChange(!on)}>
      <span className="bv-files__switch-track" aria-hidden="true" />
      {label}
    </button>
  );
}

function AddressBar({ files, state }: { files: FilesController; state: FilesState }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const at = openFolderPath(state);
  const edit = () => {
    setText(at ?? files.homeName);
    setEditing(true);
  };
  // A key press asked for the address bar: each request opens the field once.
  const focus = state.focus;
  const [seen, setSeen] = useState(focus?.n);
  if (focus?.target === "address" && focus.n !== seen) {
    setSeen(focus.n);
    setText(at ?? files.homeName);
    setEditing(true);
  }
  useEffect(() => {
    if (!editing) return;
    field.current?.focus();
    field.current?.select();
  }, [editing]);
  const dropOn = (path: string) => (event: React.DragEvent) => {
    const paths = readDragged(event.dataTransfer.getData(dragType));
    event.preventDefault();
    void files.drop(paths, path, { ctrl: event.ctrlKey === true, alt: event.altKey === true });
  };
  const allowDrop = (event: React.DragEvent) => {
    if (event.dataTransfer.types.includes(dragType)) event.preventDefault();
  };
  if (editing) {
    return (
      <input
        ref={field}
        className="bv-files__address-field"
        aria-label="Address"
        placeholder="Type a path, or terminal"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onBlur={() => setEditing(false)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            event.stopPropagation();
            if (files.submitAddress(text)) setEditing(false);
          } else if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            setEditing(false);
          }
        }}
      />
    );
  }
  return (
    <nav
      className="bv-files__address"
      aria-label="Address"
      onClick={(event) => event.target === event.currentTarget && edit()}
    >
      <button type="button" className="bv-files__crumb" onClick={() => files.goHome()}>
        {files.homeName}
      </button>
      {at !== undefined &&
        crumbs(at).map((crumb) => (
          <span key={crumb.path} className="bv-files__crumb-step">
            <span aria-hidden="true">›</span>
            <button
              type="button"
              className="bv-files__crumb"
              onClick={() => void files.goTo(crumb.path)}
              onDragOver={allowDrop}
              onDrop={dropOn(crumb.path)}
            >
              {crumb.label}
            </button>
          </span>
        ))}
      <button type="button" className="bv-files__crumb-edit" aria-label="Edit address" onClick={edit} />
    </nav>
  );
}

function SearchBox({ files, state }: { files: FilesController; state: FilesState }) {
  const box = useRef<HTMLInputElement>(null);
  const at = openFolderPath(state);
  const placeholder = `Search ${at === undefined ? files.homeName : baseName(at)}`;
  const focus = state.focus;
  useEffect(() => {
    if (focus?.target === "search") box.current?.focus();
  }, [focus]);
  return (
    <input
      ref={box}
      type="search"
      className="bv-files__search"
      aria-label={placeholder}
      placeholder={placeholder}
      disabled={at === undefined}
      value={state.query}
      onChange={(event) => files.setQuery(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === "Escape" && state.query !== "") {
          event.stopPropagation();
          files.setQuery("");
        }
      }}
    />
  );
}

export function Toolbar({ files, state }: { files: FilesController; state: FilesState }) {
  const inFolder = openFolderPath(state) !== undefined;
  const searching = searchShown(state);
  const selected = state.selection.paths;
  return (
    <div className="bv-files__toolbar">
      <div className="bv-files__row">
        <ToolButton title="Back (Alt+Left)" disabled={state.history.back.length === 0} onClick={() => files.back()}>
          <BackIcon />
        </ToolButton>
        <ToolButton
          title="Forward (Alt+Right)"
          disabled={state.history.forward.length === 0}
          onClick={() => files.forward()}
        >
          <ForwardIcon />
        </ToolButton>
        <ToolButton title="Up (Alt+Up)" disabled={!inFolder} onClick={() => files.up()}>
          <UpIcon />
        </ToolButton>
        <ToolButton title="Refresh (F5)" onClick={() => files.refresh()}>
          <RefreshIcon />
        </ToolButton>
        <AddressBar files={files} state={state} />
        <SearchBox files={files} state={state} />
      </div>
      <div className="bv-files__row">
        <ToolButton
          title="New folder (Ctrl+Shift+N)"
          disabled={!inFolder || searching}
          onClick={() => void files.create(true)}
        >
          <NewFolderIcon />
        </ToolButton>
        <ToolButton
          title="New text document"
          disabled={!inFolder || searching}
          onClick={() => void files.create(false)}
        >
          <NewFileIcon />
        </ToolButton>
        <ToolButton
          title="Cut (Ctrl+X)"
          disabled={selected.length === 0}
          onClick={() => void files.toClipboard(selected, true)}
        >
          <CutIcon />
        </ToolButton>
        <ToolButton
          title="Copy (Ctrl+C)"
          disabled={selected.length === 0}
          onClick={() => void files.toClipboard(selected, false)}
        >
          <CopyIcon />
        </ToolButton>
        <ToolButton
          title="Paste (Ctrl+V)"
          disabled={!inFolder || searching || !state.clipboardHasPaths}
          onClick={() => void files.paste()}
        >
          <PasteIcon />
        </ToolButton>
        <ToolButton title="Rename (F2)" disabled={selected.length !== 1} onClick={() => files.startRename()}>
          <RenameIcon />
        </ToolButton>
        <ToolButton
          title="Delete (Del). Shift+Del deletes permanently."
          disabled={selected.length === 0}
          onClick={(event) => void files.remove(event.shiftKey)}
        >
          <DeleteIcon />
        </ToolButton>
        {files.canOpenTerminal && (
          <ToolButton
            title="Open in terminal (or type cmd / powershell in the address bar)"
            disabled={!inFolder}
            onClick={() => files.openTerminal()}
          >
            <TerminalIcon />
          </ToolButton>
        )}
        <span className="bv-files__spacer" />
        <Switch label="Hidden items" on={state.showHidden} onChange={(on) => files.setShowHidden(on)} />
        <Switch label="Preview" on={state.showPreview} onChange={(on) => files.setShowPreview(on)} />
      </div>
    </div>
  );
}
