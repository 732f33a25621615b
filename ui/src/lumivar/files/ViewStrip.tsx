// The strip of open file views: "Files" shows the listing again; each view has its icon,
// name and close button, closes on a middle click and can be dragged to another place.
import { useState } from "react";
import type { FilesController } from "./controller";
import { CloseIcon, EntryIcon } from "./icons";
import { baseName } from "./paths";

const viewDragType = "application/x-lumivar-view";

export function ViewStrip({
  files,
  views,
}: {
  files: FilesController;
  views: { paths: string[]; active: string | null };
}) {
  const [dragging, setDragging] = useState<string | null>(null);
  return (
    <div className="bv-files__views" role="tablist" aria-label="Files">
      <button
        type="button"
        role="tab"
        className="bv-files__view"
        aria-selected={views.active === null}
        onClick={() => files.activateView(null)}
      >
        Files
      </button>
      {views.paths.map((path) => {
        const name = baseName(path);
        return (
          <div
            key={path}
            className="bv-files__view-tab"
            draggable
            onDragStart={(event) => {
              setDragging(path);
              event.dataTransfer.setData(viewDragType, path);
            }}
            onDragEnd={() => setDragging(null)}
            onDragOver={(event) => {
              if (dragging !== null) event.preventDefault();
            }}
            onDrop={(event) => {
              event.preventDefault();
              if (dragging !== null) files.moveView(dragging, path);
              setDragging(null);
            }}
            onAuxClick={(event) => {
              if (event.button === 1) {
                event.preventDefault();
                files.closeView(path);
              }
            }}
          >
            <button
              type="button"
              role="tab"
              className="bv-files__view"
              title={path}
              aria-selected={views.active === path}
              onClick={() => files.activateView(path)}
            >
              <EntryIcon name={name} isDir={false} />
              {name}
            </button>
            <button
              type="button"
              className="bv-files__view-close"
              aria-label={`Close ${name}`}
              onClick={() => files.closeView(path)}
            >
              <CloseIcon />
            </button>
          </div>
        );
      })}
    </div>
  );
}
