// A viewer that could not show its file: the reason, and the way out.
import type { FilesController } from "../controller";
import { openOutside } from "../viewer-kind";

export function ViewerFailure({ files, path, text }: { files: FilesController; path: string; text: string }) {
  return (
    <div className="bv-viewer__failure" role="alert">
      <span>{text}</span>{" "}
      <button type="button" className="bv-files__button" onClick={() => files.openOutside(path)}>
        {openOutside}
      </button>
    </div>
  );
}
