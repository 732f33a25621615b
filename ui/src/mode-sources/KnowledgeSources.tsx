// The "Knowledge Sources" section of the mode editor: the mode's folders and files as
// chips, "Connect directory", the line about files without text, the section's last
// failure, and its dialogs (preview, new Markdown file) and drop notice. Files dropped on
// the window are attached while a saved mode is edited. While Lumivar is on, each folder
// is followed by the card of the agent chat it carries into meetings.
import type { JSX } from "react";
import { useCallback, useState } from "react";
import { useFileDrop } from "../shell/file-drop";
import { FolderSessionCard } from "./AgentSessionCard";
import { AttachSessionDialog } from "./AttachSessionDialog";
import { noTextAdvice, noTextLine } from "./chip-text";
import type { DropHover } from "./DropOverlay";
import { DropOverlay } from "./DropOverlay";
import { LinkFolderIcon } from "./icons";
import { MarkdownFileDialog } from "./MarkdownFileDialog";
import "./mode-sources.css";
import { PreviewDialog } from "./PreviewDialog";
import type { ModeFile } from "./rows";
import { isAcceptedPath } from "./rows";
import type { ModeSources } from "./sources-api";
import { isSourcesHandle } from "./sources-api";
import { FileChips, FolderChips } from "./SourceChips";
import { useAgentSessions } from "./use-agent-sessions";

export function KnowledgeSources({ sources }: { sources: ModeSources }): JSX.Element {
  if (!isSourcesHandle(sources)) throw new Error("KnowledgeSources needs the object useModeSources answers");
  const { state, controller } = sources;
  const [hover, setHover] = useState<DropHover | undefined>(undefined);
  const [previewing, setPreviewing] = useState<ModeFile | undefined>(undefined);
  const closePreview = useCallback(() => setPreviewing(undefined), []);
  const closeNote = useCallback(() => controller.closeNote(), [controller]);
  const sessions = useAgentSessions(state.directories);

  useFileDrop((drop) => {
    if (state.modeId === undefined) return;
    if (drop.kind === "enter" || drop.kind === "over") {
      setHover(drop.paths.every(isAcceptedPath) ? "accepted" : "unsupported");
      return;
    }
    setHover(undefined);
    if (drop.kind === "drop") controller.drop(drop.paths);
  });

  const empty = state.files.length === 0 && state.directories.length === 0;
  const noText = noTextLine(state.files);
  return (
    <section className="bv-ks" aria-labelledby="bv-ks-title">
      <header className="bv-ks__header">
        <div className="bv-ks__titles">
          <h3 id="bv-ks-title" className="bv-ks__title">
            Knowledge Sources
          </h3>
          {sessions.shown && <h3 className="bv-ks__title bv-ks__title--sessions">Agent sessions</h3>}
        </div>
        <button
          type="button"
          className="bv-button bv-ks__connect"
          title="Connect a local directory as a context source"
          disabled={state.connecting}
          onClick={() => void controller.connectDirectory()}
        >
          <LinkFolderIcon />
          Connect directory
        </button>
      </header>
      {state.loading && !state.loaded && empty ? (
        <p className="bv-muted bv-ks__loading">Loading…</p>
      ) : (
        !empty && (
          <ul className="bv-ks__chips">
            <FolderChips
              directories={state.directories}
              progress={state.progress}
              onDisconnect={(folder) => void controller.disconnectDirectory(folder)}
              after={sessions.shown ? (folder) => <FolderSessionCard folder={folder} sessions={sessions} /> : undefined}
            />
            <FileChips
              files={state.files}
              onOpen={setPreviewing}
              onRemove={(file) => void controller.removeFile(file)}
            />
          </ul>
        )
      )}
      {noText !== undefined && (
        <p className="bv-ks__warning">
          {noText} {noTextAdvice}
        </p>
      )}
      {state.error !== undefined && (
        <p className="bv-ks__error" role="alert">
          {state.error}
        </p>
      )}
      {sessions.shown && sessions.state.error !== undefined && (
        <p className="bv-ks__error" role="alert">
          {sessions.state.error}
        </p>
      )}
      <DropOverlay hover={state.modeId === undefined ? undefined : hover} />
      {previewing !== undefined && (
        <PreviewDialog key={previewing.id} file={previewing} controller={controller} onClose={closePreview} />
      )}
      {state.noteModeId !== undefined && (
        <MarkdownFileDialog
          key={state.noteModeId}
          modeId={state.noteModeId}
          controller={controller}
          onClose={closeNote}
        />
      )}
      {sessions.picking !== undefined && (
        <AttachSessionDialog
          key={sessions.picking.id}
          folder={sessions.picking}
          attachment={sessions.state.attachments[sessions.picking.id]}
          macos={sessions.macos}
          controller={sessions.controller}
          onClose={() => sessions.pick(undefined)}
        />
      )}
    </section>
  );
}
