// The chips of the knowledge-sources section: one per connected folder (its name, indexing
// progress and sync state, a disconnect button; whatever `after` gives follows it) and one
// per uploaded file (its shortened name, a spinner while it is processed, a warning when
// it has no extractable text, a remove button).
import type { ReactNode } from "react";
import { Fragment, useEffect, useState } from "react";
import { chipName, folderName } from "./chip-text";
import type { IndexProgress } from "./folder-progress";
import { CloseIcon, FileIcon, FolderIcon, WarningIcon } from "./icons";
import type { ModeDirectory, ModeFile } from "./rows";
import { syncLabel, syncLabelRefreshMs } from "./sync-label";

// The current time, moved on every 30 s while shown.
function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), syncLabelRefreshMs);
    return () => clearInterval(timer);
  }, []);
  return now;
}

export function FolderChips(props: {
  directories: readonly ModeDirectory[];
  progress: Readonly<Record<string, IndexProgress>>;
  onDisconnect: (folder: ModeDirectory) => void;
  after?: (folder: ModeDirectory) => ReactNode;
}) {
  const now = useNow();
  return props.directories.map((folder) => {
    const name = folderName(folder.dirPath);
    const progress = props.progress[folder.id];
    return (
      <Fragment key={folder.id}>
        <li className="bv-ks-chip bv-ks-chip--folder">
          <span className="bv-ks-chip__icon">
            {progress === undefined ? <FolderIcon /> : <span className="bv-spinner bv-ks-chip__spinner" />}
          </span>
          <span className="bv-ks-chip__body">
            <span className="bv-ks-chip__name" title={folder.dirPath}>
              {name}
            </span>
            {progress !== undefined && (
              <span
                className="bv-ks-progress"
                role="progressbar"
                aria-label={`Indexing ${name}`}
                aria-valuemin={0}
                aria-valuemax={progress.total}
                aria-valuenow={progress.indexed}
                title={progress.currentFile}
              >
                <span
                  className="bv-ks-progress__bar"
                  style={{ width: `${Math.round((progress.indexed / progress.total) * 100)}%` }}
                />
              </span>
            )}
            <span className="bv-ks-chip__meta">{syncLabel(folder.lastSyncedMs, now)}</span>
          </span>
          <button
            type="button"
            className="bv-ks-chip__remove"
            aria-label={`Disconnect ${name}`}
            title={`Disconnect ${name}`}
            onClick={() => props.onDisconnect(folder)}
          >
            <CloseIcon size={12} />
          </button>
        </li>
        {props.after?.(folder)}
      </Fragment>
    );
  });
}

function fileTitle(file: ModeFile): string {
  if (file.status === "parsing") return "Attaching — processing file…";
  if (file.status === "attached") return "Attached (not searchable — no extractable text)";
  return file.filename;
}

export function FileChips(props: {
  files: readonly ModeFile[];
  onOpen: (file: ModeFile) => void;
  onRemove: (file: ModeFile) => void;
}) {
  return props.files.map((file) => {
    const parsing = file.status === "parsing";
    return (
      <li key={file.id} className={`bv-ks-chip bv-ks-chip--${file.status}`} title={fileTitle(file)}>
        <button
          type="button"
          className="bv-ks-chip__open"
          aria-label={file.filename}
          disabled={parsing}
          onClick={() => props.onOpen(file)}
        >
          <span className="bv-ks-chip__icon">
            {parsing ? (
              <span className="bv-spinner bv-ks-chip__spinner" />
            ) : file.status === "attached" ? (
              <WarningIcon />
            ) : (
              <FileIcon />
            )}
          </span>
          <span className="bv-ks-chip__name">{chipName(file.filename)}</span>
          {parsing && <span className="bv-ks-chip__meta">Attaching…</span>}
        </button>
        {!parsing && (
          <button
            type="button"
            className="bv-ks-chip__remove"
            aria-label={`Remove ${file.filename}`}
            title={`Remove ${file.filename}`}
            onClick={() => props.onRemove(file)}
          >
            <CloseIcon size={12} />
          </button>
        )}
      </li>
    );
  });
}
