// The PDF viewer's arithmetic: zoom limits and steps, the zoom that fits the page width,
// and the pages whose text holds what the find box asks for.

export const minZoom = 0.3;
export const maxZoom = 3;
const zoomStep = 1.2;
// Room left beside the page at "Fit width".
export const fitMargin = 24;

export const clampZoom = (zoom: number): number => Math.min(maxZoom, Math.max(minZoom, zoom));
export const zoomIn = (zoom: number): number => clampZoom(zoom * zoomStep);
export const zoomOut = (zoom: number): number => clampZoom(zoom / zoomStep);

// The zoom at which a page `pageWidth` wide (at zoom 1) fills the view less the margin.
export function fitWidth(viewWidth: number, pageWidth: number): number {
  if (pageWidth <= 0 || viewWidth <= fitMargin) return 1;
  return clampZoom((viewWidth - fitMargin) / pageWidth);
}

// Page numbers (from 1) whose text holds the query, letter case and runs of white space
// ignored; none for an empty query.
export function matchingPages(pageTexts: readonly string[], query: string): number[] {
  const wanted = query.trim().replace(/\s+/g, " ").toLowerCase();
  if (wanted === "") return [];
  return pageTexts.flatMap((text, i) => (text.replace(/\s+/g, " ").toLowerCase().includes(wanted) ? [i + 1] : []));
}

export function matchText(pages: readonly number[]): string {
  if (pages.length === 0) return "No match";
  return pages.length === 1 ? "1 page" : `${pages.length} pages`;
}

// The page to show for the typed page number, within 1 and the page count.
export function pageFromField(text: string, count: number): number | undefined {
  const n = Number.parseInt(text, 10);
  if (!Number.isFinite(n) || count < 1) return undefined;
  return Math.min(Math.max(n, 1), count);
}
