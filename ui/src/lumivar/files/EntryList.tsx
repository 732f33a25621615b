// The listing: sortable columns, one row per entry, the inline rename field, drag and
// drop onto folders, and the context menu inside the list.
import { useEffect, useRef, useState } from "react";
import { ContextMenu } from "./ContextMenu";
import type { FilesController, FilesState } from "./controller";
import { modifiedText, sizeText } from "./format";
import { EntryIcon } from "./icons";
import { placeMenu } from "./menu";
import { renameSelection } from "./paths";
import { noMatchText } from "./search";
import type { SortKey } from "./sort";
import { dragType, readDragged } from "./transfer";
import type { FsEntry } from "./types";

const columns: { key: SortKey; label: string }[] = [
  { key: "name", label: "Name" },
  { key: "modified", label: "Date modified" },
  { key: "type", label: "Type" },
  { key: "size", label: "Size" },
];

function RenameField({ files, entry, text }: { files: FilesController; entry: FsEntry; text: string }) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const input = field.current;
    if (input === null) return;
    input.focus();
    input.setSelectionRange(...renameSelection(entry.name, entry.isDir));
  }, [entry.name, entry.isDir]);
  return (
    <input
      ref={field}
      className="bv-files__rename"
      aria-label="New name"
      value={text}
      onChange={(event) => files.setRenameText(event.target.value)}
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onBlur={() => void files.commitRename()}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          void files.commitRename();
        } else if (event.key === "Escape") {
          event.preventDefault();
          files.cancelRename();
        }
        event.stopPropagation();
      }}
    />
  );
}

function emptyText(state: FilesState, searching: boolean): string {
  if (!searching) return state.loading ? "" : "This folder is empty.";
  return state.results.done ? noMatchText(state.query.trim()) : "Searching...";
}

export function EntryList({
  files,
  state,
  entries,
  searching,
}: {
  files: FilesController;
  state: FilesState;
  entries: FsEntry[];
  searching: boolean;
}) {
  const list = useRef<HTMLDivElement>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const selected = new Set(state.selection.paths);
  const focused = state.selection.focus;
  useEffect(() => {
    if (focused === null) return;
    const row = list.current?.querySelector(`[data-path="${CSS.escape(focused)}"]`);
    row?.scrollIntoView?.({ block: "nearest" });
  }, [focused]);

  const openMenu = (event: React.MouseEvent, path: string | null) => {
    event.preventDefault();
    const box = list.current?.getBoundingClientRect();
    const at = placeMenu(
      { x: event.clientX, y: event.clientY },
      { left: box?.left ?? 0, top: box?.top ?? 0, width: box?.width ?? 0, height: box?.height ?? 0 },
      path !== null,
    );
    files.openMenu(path, { x: at.x + (list.current?.scrollLeft ?? 0), y: at.y + (list.current?.scrollTop ?? 0) });
  };
  const sortMark = (key: SortKey) =>
    state.sort.key === key ? (state.sort.ascending ? "ascending" : "descending") : undefined;

  return (
    <div
      ref={list}
      className="bv-files__list"
      tabIndex={0}
      onContextMenu={(event) => openMenu(event, null)}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && event.button === 0) files.clearSelection();
      }}
    >
      <table
        className="bv-files__table"
        aria-label={searching ? "Search results" : "Items"}
        aria-multiselectable="true"
      >
        <thead>
          <tr>
            {columns.map((column) => (
              <th key={column.key} aria-sort={sortMark(column.key)} scope="col">
                <button type="button" className="bv-files__column" onClick={() => files.setSort(column.key)}>
                  {column.label}
                </button>
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {entries.map((entry) => {
            const renaming = state.rename?.path === entry.path;
            return (
              <tr
                key={entry.path}
                data-path={entry.path}
                aria-selected={selected.has(entry.path)}
                className={[
                  "bv-files__row-entry",
                  entry.hidden ? "bv-files__row-entry--hidden" : "",
                  dropTarget === entry.path ? "bv-files__row-entry--drop" : "",
                ].join(" ")}
                draggable={!renaming}
                onClick={(event) =>
                  files.click(entry.path, {
                    toggle: event.ctrlKey || (files.platform === "macos" && event.metaKey),
                    range: event.shiftKey,
                  })
                }
                onDoubleClick={() => void files.open(entry.path)}
                onContextMenu={(event) => {
                  event.stopPropagation();
                  openMenu(event, entry.path);
                }}
                onDragStart={(event) => {
                  const paths = selected.has(entry.path) ? state.selection.paths : [entry.path];
                  event.dataTransfer.setData(dragType, JSON.stringify(paths));
                  event.dataTransfer.effectAllowed = "copyMove";
                }}
                onDragOver={(event) => {
                  if (!entry.isDir || !event.dataTransfer.types.includes(dragType)) return;
                  event.preventDefault();
                  event.dataTransfer.dropEffect = event.ctrlKey || event.altKey ? "copy" : "move";
                  setDropTarget(entry.path);
                }}
                onDragLeave={() => setDropTarget((current) => (current === entry.path ? null : current))}
                onDrop={(event) => {
                  setDropTarget(null);
                  if (!entry.isDir) return;
                  event.preventDefault();
                  const paths = readDragged(event.dataTransfer.getData(dragType));
                  void files.drop(paths, entry.path, { ctrl: event.ctrlKey === true, alt: event.altKey === true });
                }}
              >
                <td className="bv-files__name">
                  <EntryIcon name={entry.name} isDir={entry.isDir} />
                  {renaming ? (
                    <RenameField files={files} entry={entry} text={state.rename?.text ?? ""} />
                  ) : (
                    <span title={searching ? entry.path : entry.name}>{entry.name}</span>
                  )}
                </td>
                <td>{entry.modifiedMs === null ? "" : modifiedText(entry.modifiedMs)}</td>
                <td>{entry.typeName}</td>
                <td className="bv-files__size">
                  {entry.isDir || entry.sizeBytes === null ? "" : sizeText(entry.sizeBytes)}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {entries.length === 0 && <p className="bv-files__empty">{emptyText(state, searching)}</p>}
      {state.menu !== null && <ContextMenu files={files} state={state} />}
    </div>
  );
}
