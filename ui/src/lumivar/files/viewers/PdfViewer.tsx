// PDFs, page by page: a page field, zoom out and in, fit width, and a find box that names
// how many pages hold the text and goes to them in turn. Pages are drawn when they come
// near the view.
import { useCallback, useEffect, useRef, useState } from "react";
import type { FilesController } from "../controller";
import { viewerFailures } from "../viewer-kind";
import type { PdfDocument } from "./pdf-loader";
import { openPdf, pageTexts } from "./pdf-loader";
import { fitWidth, matchingPages, matchText, pageFromField, zoomIn, zoomOut } from "./pdf-view";
import { useLoaded } from "./use-loaded";
import { ViewerFailure } from "./ViewerFailure";

interface PageSize {
  width: number;
  height: number;
}

function PdfPage({ doc, number, zoom, size }: { doc: PdfDocument; number: number; zoom: number; size: PageSize }) {
  const holder = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  // Without an intersection observer every page is drawn at once.
  const [near, setNear] = useState(typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const node = holder.current;
    if (node === null || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((seen) => seen.some((e) => e.isIntersecting) && setNear(true), {
      rootMargin: "600px 0px",
    });
    observer.observe(node);
    return () => observer.disconnect();
  }, []);
  useEffect(() => {
    if (!near || canvas.current === null) return;
    const target = canvas.current;
    let task: { cancel(): void; promise: Promise<void> } | undefined;
    let live = true;
    void doc.getPage(number).then((page) => {
      if (!live) return;
      const ratio = window.devicePixelRatio || 1;
      const viewport = page.getViewport({ scale: zoom * ratio });
      target.width = Math.floor(viewport.width);
      target.height = Math.floor(viewport.height);
      task = page.render({ canvas: target, viewport });
      task.promise.catch(() => {});
    });
    return () => {
      live = false;
      task?.cancel();
    };
  }, [doc, number, zoom, near]);
  return (
    <div
      ref={holder}
      className="bv-viewer__page"
      data-page={number}
      style={{ width: size.width * zoom, height: size.height * zoom }}
      aria-label={`Page ${number}`}
    >
      <canvas ref={canvas} style={{ width: "100%", height: "100%" }} />
    </div>
  );
}

export function PdfViewer({ files, path }: { files: FilesController; path: string }) {
  const loaded = useLoaded(async () => {
    const doc = await openPdf(await files.readBytes(path));
    const first = (await doc.getPage(1)).getViewport({ scale: 1 });
    return { doc, size: { width: first.width, height: first.height } };
  }, path);
  const scroller = useRef<HTMLDivElement | null>(null);
  // The view's width when it appeared; the zoom starts at the page width fitted to it.
  const [viewWidth, setViewWidth] = useState(0);
  const [zoom, setZoom] = useState<number | null>(null);
  const [pageText, setPageText] = useState("1");
  const [query, setQuery] = useState("");
  const [found, setFound] = useState<{ pages: number[]; at: number } | null>(null);
  const texts = useRef<Promise<string[]> | null>(null);
  const holdPages = useCallback((node: HTMLDivElement | null) => {
    scroller.current = node;
    if (node !== null) setViewWidth(node.clientWidth);
  }, []);
  if (loaded.kind === "loading") return <p className="bv-files__muted">Loading...</p>;
  if (loaded.kind === "failed") {
    return <ViewerFailure files={files} path={path} text={viewerFailures.pdf(loaded.error)} />;
  }
  const { doc, size } = loaded.value;
  const fit = () => fitWidth(scroller.current?.clientWidth ?? viewWidth, size.width);
  const scale = zoom ?? fitWidth(viewWidth, size.width);
  const goTo = (page: number) => {
    setPageText(String(page));
    scroller.current?.querySelector(`[data-page="${page}"]`)?.scrollIntoView?.({ block: "start" });
  };
  const find = async () => {
    if (found !== null && found.pages.length > 0) {
      const at = (found.at + 1) % found.pages.length;
      setFound({ ...found, at });
      goTo(found.pages[at] as number);
      return;
    }
    texts.current ??= pageTexts(doc);
    const pages = matchingPages(await texts.current, query);
    setFound({ pages, at: 0 });
    if (pages[0] !== undefined) goTo(pages[0]);
  };
  return (
    <div className="bv-viewer__pdf">
      <div className="bv-viewer__bar">
        <label>
          Page{" "}
          <input
            className="bv-viewer__page-field"
            aria-label="Page"
            value={pageText}
            onChange={(event) => setPageText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== "Enter") return;
              const page = pageFromField(pageText, doc.numPages);
              if (page !== undefined) goTo(page);
            }}
          />{" "}
          / {doc.numPages}
        </label>
        <button type="button" className="bv-files__button" onClick={() => setZoom(zoomOut(scale))}>
          Zoom out
        </button>
        <button type="button" className="bv-files__button" onClick={() => setZoom(zoomIn(scale))}>
          Zoom in
        </button>
        <button type="button" className="bv-files__button" onClick={() => setZoom(fit())}>
          Fit width
        </button>
        <input
          type="search"
          className="bv-viewer__find"
          aria-label="Find in PDF"
          placeholder="Find in PDF"
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            setFound(null);
          }}
          onKeyDown={(event) => {
            if (event.key === "Enter") void find();
          }}
        />
        {found !== null && query.trim() !== "" && <span className="bv-files__muted">{matchText(found.pages)}</span>}
      </div>
      <div ref={holdPages} className="bv-viewer__pages">
        {Array.from({ length: doc.numPages }, (_, i) => (
          <PdfPage key={i + 1} doc={doc} number={i + 1} zoom={scale} size={size} />
        ))}
      </div>
    </div>
  );
}
