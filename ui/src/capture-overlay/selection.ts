// The screen-area selection of one "capture-overlay-N" window: a press starts a rectangle,
// moves stretch it, the release ends it. A selection of at least 10 by 10 CSS pixels is
// sent to the back end in device pixels (times the device pixel ratio, rounded), which
// crops that monitor's frozen image and closes the overlays; a smaller one, Escape or the
// Cancel button closes the overlays without a picture.
//
// States: idle → selecting (press) → idle (release) or capturing (release of a big enough
// rectangle) → idle again when the capture failed, so the user can draw again or cancel.
// Everything runs on the page's one thread.

export const minSelectionPx = 10;
export const cancelReason = "User cancelled";
export const captureCommand = "capture_selected_area";
export const closeCommand = "close_overlay_window";

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The rectangle between two corners, in either order.
export function rectBetween(a: Point, b: Point): Rect {
  return {
    x: Math.min(a.x, b.x),
    y: Math.min(a.y, b.y),
    width: Math.abs(a.x - b.x),
    height: Math.abs(a.y - b.y),
  };
}

export const isBigEnough = (rect: Rect): boolean => rect.width >= minSelectionPx && rect.height >= minSelectionPx;

// CSS pixels to device pixels; the back end takes whole, non-negative numbers.
export function toDevicePixels(rect: Rect, ratio: number): Rect {
  const scale = Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
  const whole = (n: number) => Math.max(0, Math.round(n * scale));
  return { x: whole(rect.x), y: whole(rect.y), width: whole(rect.width), height: whole(rect.height) };
}

export interface OverlayDeps {
  monitorIndex: number;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  devicePixelRatio(): number;
  log(line: string, detail: unknown): void;
}

export interface OverlayView {
  // The pointer once it has moved (the crosshair), else null.
  pointer: Point | null;
  // The rectangle being drawn, in CSS pixels, else null.
  selection: Rect | null;
}

export class AreaSelection {
  readonly #d: OverlayDeps;
  #start: Point | null = null;
  #capturing = false;
  #view: OverlayView = { pointer: null, selection: null };
  readonly #listeners = new Set<() => void>();

  constructor(deps: OverlayDeps) {
    this.#d = deps;
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  };

  readonly getSnapshot = (): OverlayView => this.#view;

  press(at: Point): void {
    if (this.#capturing) return;
    this.#start = at;
    this.#set({ pointer: at, selection: rectBetween(at, at) });
  }

  move(at: Point): void {
    const selection = this.#start === null ? null : rectBetween(this.#start, at);
    this.#set({ pointer: at, selection });
  }

  async release(at: Point): Promise<void> {
    if (this.#start === null || this.#capturing) return;
    const rect = rectBetween(this.#start, at);
    this.#start = null;
    this.#set({ pointer: at, selection: null });
    if (!isBigEnough(rect)) {
      this.cancel();
      return;
    }
    this.#capturing = true;
    try {
      await this.#d.invoke(captureCommand, {
        coords: toDevicePixels(rect, this.#d.devicePixelRatio()),
        monitorIndex: this.#d.monitorIndex,
      });
    } catch (error) {
      this.#d.log("Error capturing selected area", error);
    } finally {
      this.#capturing = false;
    }
  }

  cancel(): void {
    this.#start = null;
    this.#set({ ...this.#view, selection: null });
    this.#d.invoke(closeCommand, { reason: cancelReason }).catch(() => {});
  }

  #set(view: OverlayView): void {
    this.#view = view;
    for (const listener of [...this.#listeners]) listener();
  }
}
