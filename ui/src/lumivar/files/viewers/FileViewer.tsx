// One open file view: the viewer its extension calls for.
import type { FilesController } from "../controller";
import { viewerKind } from "../viewer-kind";
import { DocxViewer } from "./DocxViewer";
import { MediaViewer } from "./MediaViewer";
import { PdfViewer } from "./PdfViewer";
import { PictureViewer } from "./PictureViewer";
import { SheetViewer } from "./SheetViewer";
import { SlidesViewer } from "./SlidesViewer";
import { TextViewer } from "./TextViewer";

export function FileViewer({ files, path }: { files: FilesController; path: string }) {
  const kind = viewerKind(path);
  let viewer: React.ReactNode;
  switch (kind) {
    case "pdf":
      viewer = <PdfViewer files={files} path={path} />;
      break;
    case "docx":
      viewer = <DocxViewer files={files} path={path} />;
      break;
    case "slides":
      viewer = <SlidesViewer files={files} path={path} />;
      break;
    case "sheet":
      viewer = <SheetViewer files={files} path={path} />;
      break;
    case "picture":
      viewer = <PictureViewer files={files} path={path} />;
      break;
    case "video":
    case "audio":
      viewer = <MediaViewer files={files} path={path} kind={kind} />;
      break;
    case "text":
      viewer = <TextViewer files={files} path={path} />;
  }
  return (
    <div className="bv-viewer" aria-label={path} role="region">
      {viewer}
    </div>
  );
}
