// Presentations: each slide with its paragraphs and its pictures.
import { useEffect, useMemo } from "react";
import type { FilesController } from "../controller";
import { viewerFailures } from "../viewer-kind";
import { noSlides, noSlideText, readSlides } from "./slides";
import { useLoaded } from "./use-loaded";
import { ViewerFailure } from "./ViewerFailure";

export function SlidesViewer({ files, path }: { files: FilesController; path: string }) {
  const loaded = useLoaded(async () => readSlides(new Uint8Array(await files.readBytes(path))), path);
  const slides = loaded.kind === "ready" ? loaded.value : null;
  // Picture addresses per slide, made once and let go when the view goes.
  const urls = useMemo(
    () =>
      slides?.map((slide) =>
        slide.pictures.map((picture) => URL.createObjectURL(new Blob([picture.bytes.slice()], { type: picture.type }))),
      ) ?? [],
    [slides],
  );
  useEffect(() => () => urls.flat().forEach((url) => URL.revokeObjectURL(url)), [urls]);
  if (loaded.kind === "loading") return <p className="bv-files__muted">Loading...</p>;
  if (loaded.kind === "failed") return <ViewerFailure files={files} path={path} text={viewerFailures.slides} />;
  if (loaded.value.length === 0) return <p className="bv-files__muted">{noSlides}</p>;
  return (
    <ol className="bv-viewer__slides">
      {loaded.value.map((slide, i) => (
        <li key={slide.number} className="bv-viewer__slide" aria-label={`Slide ${slide.number}`}>
          <h3 className="bv-files__heading">{`Slide ${slide.number}`}</h3>
          {slide.paragraphs.length === 0 ? (
            <p className="bv-files__muted">{noSlideText}</p>
          ) : (
            slide.paragraphs.map((text, p) => <p key={p}>{text}</p>)
          )}
          {(urls[i] ?? []).map((url, p) => (
            <img key={url} src={url} alt={`Slide ${slide.number} picture ${p + 1}`} />
          ))}
        </li>
      ))}
    </ol>
  );
}
