// The Files section: toolbar, the strip of open file views, the home view or the listing
// with the side list and the preview, the status line, and the error line, notice and
// confirmation. Key presses anywhere in the section go through keyCommand.
import type { KeyboardEvent } from "react";
import { ConfirmBar } from "./ConfirmBar";
import type { FilesController, FilesState } from "./controller";
import { searchShown, shownEntries } from "./controller";
import { EntryList } from "./EntryList";
import { HomeView, PlacesList } from "./HomeView";
import { keyCommand } from "./keyboard";
import { SidePreview } from "./SidePreview";
import { statusParts } from "./status";
import { Toolbar } from "./Toolbar";
import { useFiles } from "./use-files";
import { FileViewer } from "./viewers/FileViewer";
import { ViewStrip } from "./ViewStrip";

function inTextField(target: EventTarget): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName);
}

function onKey(event: KeyboardEvent, files: FilesController, state: FilesState): void {
  const command = keyCommand(event, {
    platform: files.platform,
    inTextField: inTextField(event.target),
    viewOpen: state.views.active !== null,
  });
  if (command === undefined) return;
  // Keys inside the rename field and the context menu are theirs.
  if (state.rename !== null && command.kind !== "escape") return;
  event.preventDefault();
  switch (command.kind) {
    case "back":
      return files.back();
    case "forward":
      return files.forward();
    case "up":
      return files.up();
    case "address":
      return files.requestFocus("address");
    case "search":
      return files.requestFocus("search");
    case "refresh":
      return files.refresh();
    case "new-folder":
      return void files.create(true);
    case "escape":
      return files.escape();
    case "select-all":
      return files.selectAll();
    case "copy":
      return void files.toClipboard(state.selection.paths, false);
    case "cut":
      return void files.toClipboard(state.selection.paths, true);
    case "paste":
      return void files.paste();
    case "rename":
      return files.startRename();
    case "delete":
      return void files.remove(command.permanent);
    case "open":
      return void files.open();
    case "move":
      return files.move(command.how, command.extend);
    case "type":
      return files.typeAhead(command.char);
  }
}

export function FilesScreen() {
  const { files, state } = useFiles();
  const atHome = state.location.kind === "home";
  const entries = atHome ? [] : shownEntries(state);
  const searching = searchShown(state);
  const activeView = state.views.active;
  const status = statusParts({
    loading: state.loading,
    entries,
    selected: files.selectedEntries(),
    search: searching ? { done: state.results.done, truncated: state.results.truncated } : undefined,
    listingTruncated: state.listing?.truncated ?? false,
  });
  return (
    <div className="bv-files" onKeyDown={(event) => onKey(event, files, state)}>
      <Toolbar files={files} state={state} />
      {state.views.paths.length > 0 && <ViewStrip files={files} views={state.views} />}
      {state.error !== null && (
        <div className="bv-files__error" role="alert">
          <span>{state.error}</span>
          <button type="button" className="bv-files__link" onClick={() => files.dismissError()}>
            Dismiss
          </button>
        </div>
      )}
      {state.confirm !== null && <ConfirmBar files={files} confirm={state.confirm} />}
      {activeView !== null ? (
        <FileViewer key={activeView} path={activeView} files={files} />
      ) : (
        <>
          <div className="bv-files__body">
            <PlacesList files={files} state={state} />
            <div className="bv-files__main">
              {atHome ? (
                <HomeView files={files} state={state} />
              ) : (
                <EntryList files={files} state={state} entries={entries} searching={searching} />
              )}
            </div>
            {state.showPreview && <SidePreview preview={state.preview} />}
          </div>
          <div className="bv-files__status" aria-live="polite">
            {!atHome && status.map((part) => <span key={part}>{part}</span>)}
          </div>
        </>
      )}
      {state.notice !== null && (
        <div className="bv-files__notice" role="status">
          {state.notice}
        </div>
      )}
    </div>
  );
}
