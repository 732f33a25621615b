// Text files: the first 5 MB as UTF-8.
import type { FilesController } from "../controller";
import { decodeTextView, textCutNote, textReadCap } from "../text-view";
import { useLoaded } from "./use-loaded";
import { ViewerFailure } from "./ViewerFailure";

export function TextViewer({ files, path }: { files: FilesController; path: string }) {
  const loaded = useLoaded(async () => decodeTextView(await files.readBytes(path, textReadCap)), path);
  if (loaded.kind === "loading") return <p className="bv-files__muted">Loading...</p>;
  if (loaded.kind === "failed") return <ViewerFailure files={files} path={path} text={loaded.error} />;
  return (
    <div className="bv-viewer__text">
      {loaded.value.cut && <p className="bv-viewer__note">{textCutNote}</p>}
      <pre>{loaded.value.text}</pre>
    </div>
  );
}
