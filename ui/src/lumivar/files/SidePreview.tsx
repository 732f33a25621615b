// The preview beside the list: the one selected file's picture or first text, or why
// there is none; its name, date and size below.
import type { PreviewState } from "./controller";
import { modifiedText, selectedText, sizeText } from "./format";

export function SidePreview({ preview }: { preview: PreviewState }) {
  if (preview.kind === "off") return null;
  let body: React.ReactNode;
  switch (preview.kind) {
    case "empty":
    case "folder":
      body = <p className="bv-files__muted">Select a file to preview it.</p>;
      break;
    case "several":
      body = <p className="bv-files__muted">{selectedText(preview.count, 0)}</p>;
      break;
    case "loading":
      body = <p className="bv-files__muted">Loading...</p>;
      break;
    case "failed":
      body = <p className="bv-files__muted">{preview.error}</p>;
      break;
    case "ready": {
      const shown = preview.preview;
      if (shown.kind === "image")
        body = <img className="bv-files__preview-image" src={shown.dataUrl} alt={preview.entry.name} />;
      else if (shown.kind === "text") {
        body = (
          <>
            <pre className="bv-files__preview-text">{shown.text}</pre>
            {shown.truncated && <p className="bv-files__muted">(first 256 KB)</p>}
          </>
        );
      } else body = <p className="bv-files__muted">{shown.reason}</p>;
    }
  }
  const entry = "entry" in preview && preview.kind !== "folder" ? preview.entry : undefined;
  return (
    <aside className="bv-files__preview" aria-label="Preview">
      <div className="bv-files__preview-body">{body}</div>
      {entry !== undefined && (
        <dl className="bv-files__facts">
          <dt className="bv-files__sr">Name</dt>
          <dd className="bv-files__fact-name">{entry.name}</dd>
          {entry.modifiedMs !== null && (
            <>
              <dt>Modified</dt>
              <dd>{modifiedText(entry.modifiedMs)}</dd>
            </>
          )}
          {entry.sizeBytes !== null && (
            <>
              <dt className="bv-files__sr">Size</dt>
              <dd>{sizeText(entry.sizeBytes)}</dd>
            </>
          )}
        </dl>
      )}
    </aside>
  );
}
