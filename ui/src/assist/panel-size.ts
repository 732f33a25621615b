// The height of the assist bar's window: collapsed to the bar, or tall enough for the panel
// under it. Resizes run one at a time; growing is immediate, while shrinking first caps the
// panel to the coming height, waits for the panel to settle, and is dropped when another
// resize is asked for meanwhile.

import type { PhysicalPosition, PhysicalSize } from "../bridge";
import type { DockState } from "./dock";

export const expandedHeightKey = "assistbar.expandedHeight";
export const defaultExpandedHeight = 600;
export const minExpandedHeight = 460;
export const maxExpandedHeight = 860;
export const panelHeaderAllowance = 92;
export const shrinkDelayMs = 360;
export const panelMaxEvent = "assist-bar:panel-max";

export const panelWidth = 640;
// While the bar's settings menu is open the window is at least this tall.
export const menuMinHeight = 440;
export const openHeightChangedEvent = "assist-bar:open-height-changed";

export const collapsedHeight = (macos: boolean) => (macos ? 100 : 90);

export function expandedHeight(stored: string | null): number {
  const value = stored === null ? Number.NaN : Number(stored);
  if (!Number.isFinite(value)) return defaultExpandedHeight;
  return Math.min(maxExpandedHeight, Math.max(minExpandedHeight, Math.round(value)));
}

export interface PanelSizeDeps {
  // Resizes the calling window (see resizeInPlace).
  setHeight(height: number): Promise<unknown>;
  // Caps the panel's height (undefined lifts the cap).
  setPanelMax(px: number | undefined): void;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  log: (line: string, detail?: unknown) => void;
}

export class PanelSizer {
  readonly #d: PanelSizeDeps;
  #height: number | undefined;
  #request = 0;
  #queue: Promise<void> = Promise.resolve();
  #waiting: { timer: unknown; done: () => void } | undefined;

  constructor(deps: PanelSizeDeps) {
    this.#d = deps;
  }

  // Resizes to `height`; resolves once done, or dropped for a newer request.
  resize(height: number): Promise<void> {
    const request = ++this.#request;
    this.#cancelWait();
    this.#queue = this.#queue.then(() => this.#run(request, height));
    return this.#queue;
  }

  async #run(request: number, height: number): Promise<void> {
    if (request !== this.#request) return;
    if (this.#height !== undefined && height < this.#height) {
      this.#d.setPanelMax(Math.max(0, height - panelHeaderAllowance));
      const waited = await new Promise<boolean>((resolve) => {
        const timer = this.#d.setTimer(() => {
          this.#waiting = undefined;
          resolve(true);
        }, shrinkDelayMs);
        this.#waiting = { timer, done: () => resolve(false) };
      });
      if (!waited || request !== this.#request) return;
    }
    try {
      await this.#d.setHeight(height);
      this.#height = height;
    } catch (e) {
      this.#d.log("[assist-bar] resize failed", e);
    }
    if (request === this.#request) this.#d.setPanelMax(undefined);
  }

  // The window was resized elsewhere (the height grip) to `height`.
  noteHeight(height: number): void {
    this.#height = height;
  }

  #cancelWait(): void {
    const waiting = this.#waiting;
    if (waiting === undefined) return;
    this.#waiting = undefined;
    this.#d.clearTimer(waiting.timer);
    waiting.done();
  }
}

export interface PlaceWindow {
  outerPosition(): Promise<PhysicalPosition>;
  outerSize(): Promise<PhysicalSize>;
  scaleFactor(): Promise<number>;
  moveTo(position: PhysicalPosition): Promise<void>;
  // The size just asked for, until the window reports it (window-tracker.ts).
  sizeRequested(size: PhysicalSize): void;
}

export interface InPlaceDeps {
  window: PlaceWindow;
  dock: DockState;
  // set_window_height: the window keeps its top-left corner.
  setWindowHeight(height: number): Promise<unknown>;
}

// Resizes the window to the panel's width and `height` keeping its horizontal centre and
// its top edge, both moved by the dock offset, which the window's place now holds instead.
export async function resizeInPlace(d: InPlaceDeps, height: number): Promise<void> {
  const [before, size, scale] = await Promise.all([
    d.window.outerPosition(),
    d.window.outerSize(),
    d.window.scaleFactor(),
  ]);
  const offset = d.dock.offset;
  await d.setWindowHeight(height);
  const wanted = { width: Math.round(panelWidth * scale), height: Math.round(height * scale) };
  // A window asked again for the size it has (a dropped resize asked for again) stays where
  // it is, its dock offset with it.
  if (wanted.width === size.width && wanted.height === size.height) return;
  d.window.sizeRequested(wanted);
  const target = {
    x: Math.round(before.x + (size.width - panelWidth * scale) / 2 + offset.x * scale),
    y: Math.round(before.y + offset.y * scale),
  };
  d.dock.clearOffset();
  if (target.x !== before.x || target.y !== before.y) await d.window.moveTo(target);
}
