// Video and audio: streamed by the back end through the media scheme, with the player's
// own controls and no autoplay.
import { useState } from "react";
import type { FilesController } from "../controller";
import { viewerFailures } from "../viewer-kind";
import { mediaUrl } from "./media";
import { useLoaded } from "./use-loaded";
import { ViewerFailure } from "./ViewerFailure";

export function MediaViewer({ files, path, kind }: { files: FilesController; path: string; kind: "video" | "audio" }) {
  const loaded = useLoaded(() => files.mediaToken(path), path);
  const [broken, setBroken] = useState(false);
  if (loaded.kind === "loading") return <p className="bv-files__muted">Loading...</p>;
  if (loaded.kind === "failed") return <ViewerFailure files={files} path={path} text={loaded.error} />;
  if (broken) return <ViewerFailure files={files} path={path} text={viewerFailures.format(kind)} />;
  const src = mediaUrl(loaded.value);
  return (
    <div className="bv-viewer__media">
      {kind === "video" ? (
        <video src={src} controls preload="metadata" aria-label={path} onError={() => setBroken(true)} />
      ) : (
        <audio src={src} controls preload="metadata" aria-label={path} onError={() => setBroken(true)} />
      )}
    </div>
  );
}
