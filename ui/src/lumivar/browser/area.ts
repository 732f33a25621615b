// The page area: the empty box of the browser section that the native page covers, as a
// rectangle in the window's coordinates (CSS pixels, which are the window's logical
// points). A box smaller than 32 × 32 counts as no area: the page would be unusable
// there, and a collapsing panel passes through such sizes.
//
// AreaTracker measures the box when something may have moved it and reports each new
// rectangle. Measurements are asked for freely and run at most once per animation frame.

export interface Area {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const minAreaPx = 32;

export function areaOf(box: { left: number; top: number; width: number; height: number } | null): Area | null {
  if (box === null) return null;
  const { left, top, width, height } = box;
  if (![left, top, width, height].every(Number.isFinite)) return null;
  if (width < minAreaPx || height < minAreaPx) return null;
  return { x: left, y: top, width, height };
}

export function sameArea(a: Area | null, b: Area | null): boolean {
  if (a === null || b === null) return a === b;
  return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

export interface AreaTrackerDeps {
  // The box's bounding rectangle now; null when there is no box.
  measure: () => { left: number; top: number; width: number; height: number } | null;
  requestFrame: (callback: () => void) => unknown;
  cancelFrame: (handle: unknown) => void;
  // A different area than the one reported before (the first report is always made).
  onArea: (area: Area | null) => void;
}

export class AreaTracker {
  readonly #d: AreaTrackerDeps;
  #frame: unknown = undefined;
  #pending = false;
  #reported = false;
  #last: Area | null = null;
  #stopped = false;

  constructor(deps: AreaTrackerDeps) {
    this.#d = deps;
  }

  // Something may have moved or resized the box: measure it in the next frame.
  schedule(): void {
    if (this.#pending || this.#stopped) return;
    this.#pending = true;
    this.#frame = this.#d.requestFrame(() => {
      this.#pending = false;
      this.#measure();
    });
  }

  stop(): void {
    this.#stopped = true;
    if (this.#pending) this.#d.cancelFrame(this.#frame);
    this.#pending = false;
  }

  #measure(): void {
    if (this.#stopped) return;
    const area = areaOf(this.#d.measure());
    if (this.#reported && sameArea(area, this.#last)) return;
    this.#reported = true;
    this.#last = area;
    this.#d.onArea(area);
  }
}
