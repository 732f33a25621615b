// Pictures: the file's bytes as an image of its extension's type, fitted to the view; a
// click shows it at full size and back.
import { useEffect, useMemo, useState } from "react";
import type { FilesController } from "../controller";
import { pictureType, viewerFailures } from "../viewer-kind";
import { useLoaded } from "./use-loaded";
import { ViewerFailure } from "./ViewerFailure";

export function PictureViewer({ files, path }: { files: FilesController; path: string }) {
  const loaded = useLoaded(async () => new Blob([await files.readBytes(path)], { type: pictureType(path) }), path);
  const [broken, setBroken] = useState(false);
  const [full, setFull] = useState(false);
  const blob = loaded.kind === "ready" ? loaded.value : null;
  const url = useMemo(() => (blob === null ? null : URL.createObjectURL(blob)), [blob]);
  useEffect(
    () => () => {
      if (url !== null) URL.revokeObjectURL(url);
    },
    [url],
  );
  if (loaded.kind === "failed") return <ViewerFailure files={files} path={path} text={loaded.error} />;
  if (broken) return <ViewerFailure files={files} path={path} text={viewerFailures.format("picture")} />;
  if (url === null) return <p className="bv-files__muted">Loading...</p>;
  return (
    <div className={full ? "bv-viewer__picture bv-viewer__picture--full" : "bv-viewer__picture"}>
      <img
        src={url}
        alt={path}
        title={full ? "Fit to the view" : "Full size"}
        onClick={() => setFull((f) => !f)}
        onError={() => setBroken(true)}
      />
    </div>
  );
}
