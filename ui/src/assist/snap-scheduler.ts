// When the assist bar snaps back inside a screen: 180 ms after its window moved, 60 ms after
// a drag ended, 200 ms after the panel opened or closed and 200 ms after the window showed
// again, a newer schedule replacing an older one; never while the window is hidden. Before snapping it asks whether the mouse button is still down (the window
// manager may still be moving the window under the user's hand), asks again every 50 ms
// while it is, and waits 40 ms more once it was released. The snap itself (snap.ts) moves
// the window and the dock offset; its own move does not schedule another.
import type { MonitorInfo, PhysicalPosition, PhysicalSize } from "../bridge";
import type { DockState } from "./dock";
import { clampWindow, monitorFor, sameOffset, snapCluster, type Rect } from "./snap";

export const snapAfterMoveMs = 180;
export const snapAfterDragEndMs = 60;
export const snapAfterPanelMs = 200;
export const buttonPollMs = 50;
export const settleAfterReleaseMs = 40;
// A move to where the snap just put the window, this soon after, is the snap's own.
const ownMoveMs = 1000;

export interface SnapWindow {
  outerPosition(): Promise<PhysicalPosition>;
  outerSize(): Promise<PhysicalSize>;
  scaleFactor(): Promise<number>;
  availableMonitors(): Promise<MonitorInfo[]>;
  // Moves the window's outer top-left corner to a physical position.
  moveTo(position: PhysicalPosition): Promise<void>;
}

export interface SnapDeps {
  window: SnapWindow;
  dock: DockState;
  // The cluster's rectangle in CSS pixels of the window without the dock offset; none while
  // the panel is open or the cluster is not shown.
  cluster(): Rect | undefined;
  // Whether the window shows: a hidden one is never moved.
  shown(): boolean;
  // Whether the left mouse button is down (assist_bar_drag_active).
  buttonDown(): Promise<boolean>;
  now(): number;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  log: (line: string, detail?: unknown) => void;
}

export class SnapScheduler {
  readonly #d: SnapDeps;
  #generation = 0;
  #timer: unknown;
  #own: { position: PhysicalPosition; at: number } | undefined;
  #disposed = false;

  constructor(deps: SnapDeps) {
    this.#d = deps;
  }

  moved(position: PhysicalPosition): void {
    const own = this.#own;
    if (
      own !== undefined &&
      this.#d.now() - own.at <= ownMoveMs &&
      own.position.x === position.x &&
      own.position.y === position.y
    ) {
      return;
    }
    this.schedule(snapAfterMoveMs);
  }

  dragEnded(): void {
    this.schedule(snapAfterDragEndMs);
  }

  panelChanged(): void {
    this.schedule(snapAfterPanelMs);
  }

  // The window shows again: wherever it was left, it comes back whole on a screen.
  shownAgain(): void {
    this.schedule(snapAfterPanelMs);
  }

  // Replaces any schedule not yet snapped.
  schedule(delayMs: number): void {
    if (this.#disposed) return;
    const generation = ++this.#generation;
    this.#d.clearTimer(this.#timer);
    this.#timer = this.#d.setTimer(() => void this.#whenReleased(generation, false), delayMs);
  }

  dispose(): void {
    this.#disposed = true;
    ++this.#generation;
    this.#d.clearTimer(this.#timer);
  }

  async #whenReleased(generation: number, wasDown: boolean): Promise<void> {
    if (generation !== this.#generation || !this.#d.shown()) return;
    let down = false;
    try {
      down = await this.#d.buttonDown();
    } catch (e) {
      this.#d.log("[assist-bar-bounce] button state unknown", e);
    }
    if (generation !== this.#generation) return;
    if (down) {
      this.#timer = this.#d.setTimer(() => void this.#whenReleased(generation, true), buttonPollMs);
    } else if (wasDown) {
      this.#timer = this.#d.setTimer(() => void this.#snap(generation), settleAfterReleaseMs);
    } else {
      await this.#snap(generation);
    }
  }

  async #snap(generation: number): Promise<void> {
    if (generation !== this.#generation) return;
    const { window, dock } = this.#d;
    try {
      const [position, size, scale, monitors] = await Promise.all([
        window.outerPosition(),
        window.outerSize(),
        window.scaleFactor(),
        window.availableMonitors(),
      ]);
      if (generation !== this.#generation) return;
      const rect: Rect = { x: position.x, y: position.y, width: size.width, height: size.height };
      const monitor = monitorFor(rect, monitors);
      if (monitor === undefined) return;
      const cluster = this.#d.cluster();
      const target =
        cluster === undefined ? clampWindow(rect, monitor, scale) : snapCluster(rect, cluster, scale, monitor);
      const moves = target.position.x !== position.x || target.position.y !== position.y;
      if (!moves && sameOffset(target.offset, dock.offset) && target.docked === dock.docked) return;
      if (moves) {
        this.#own = { position: target.position, at: this.#d.now() };
        await window.moveTo(target.position);
      }
      dock.set(target.offset, target.docked);
    } catch (e) {
      this.#d.log("[assist-bar-bounce] snap failed", e);
    }
  }
}
