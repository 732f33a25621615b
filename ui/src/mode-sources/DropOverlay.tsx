// The window-wide notice shown while files are dragged over a saved mode's editor.
import { createPortal } from "react-dom";
import { UploadIcon } from "./icons";

export type DropHover = "accepted" | "unsupported";

export function DropOverlay({ hover }: { hover: DropHover | undefined }) {
  if (hover === undefined) return null;
  return createPortal(
    <div className={`bv-ks-drop bv-ks-drop--${hover}`} role="status">
      <div className="bv-ks-drop__card">
        <UploadIcon />
        {hover === "accepted" ? (
          <p className="bv-ks-drop__title">Drop files to attach</p>
        ) : (
          <>
            <p className="bv-ks-drop__title">Some files aren&apos;t supported.</p>
            <p className="bv-ks-drop__text">Drop PDF, DOCX, XLSX, PPTX, CSV, TXT, or MD files only.</p>
          </>
        )}
      </div>
    </div>,
    document.body,
  );
}
