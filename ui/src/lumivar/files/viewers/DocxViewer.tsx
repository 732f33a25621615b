// Word files, rendered as a document by the document renderer (loaded on first use).
// Pictures and fonts come as data addresses, nothing is fetched from elsewhere, and links
// are made safe (see doc-links.ts).
import { useEffect, useRef, useState } from "react";
import type { FilesController } from "../controller";
import { viewerFailures } from "../viewer-kind";
import { fixLinks } from "./doc-links";
import { ViewerFailure } from "./ViewerFailure";

export function DocxViewer({ files, path }: { files: FilesController; path: string }) {
  const body = useRef<HTMLDivElement>(null);
  const styles = useRef<HTMLDivElement>(null);
  const [state, setState] = useState<"loading" | "ready" | "failed">("loading");
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const bytes = await files.readBytes(path);
        const { renderAsync } = await import("docx-preview");
        if (!live || body.current === null) return;
        await renderAsync(bytes, body.current, styles.current ?? undefined, {
          inWrapper: true,
          useBase64URL: true,
          renderAltChunks: false,
          experimental: false,
        });
        if (!live || body.current === null) return;
        fixLinks(body.current, (url) => files.openUrl(url));
        setState("ready");
      } catch {
        if (live) setState("failed");
      }
    })();
    return () => {
      live = false;
    };
  }, [files, path]);
  return (
    <div className="bv-viewer__doc">
      {state === "loading" && <p className="bv-files__muted">Loading...</p>}
      {state === "failed" && <ViewerFailure files={files} path={path} text={viewerFailures.docx} />}
      <div ref={styles} hidden />
      <div ref={body} hidden={state !== "ready"} />
    </div>
  );
}
