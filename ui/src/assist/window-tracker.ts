// The assist bar's window as the page last asked for it. The window manager carries out a
// move or resize some time after the request, and reads in between still give the old
// place or size; a resize that keeps the window's centre, or a snap right after a resize,
// would then work from numbers that are no longer true. So a requested place or size
// stands in for the read until the window reports a move or resize (or, should none come,
// for a short while).
import type { MonitorInfo, PhysicalPosition, PhysicalSize } from "../bridge";

export const pendingForMs = 500;

export interface WindowReads {
  outerPosition(): Promise<PhysicalPosition>;
  outerSize(): Promise<PhysicalSize>;
  scaleFactor(): Promise<number>;
  availableMonitors(): Promise<MonitorInfo[]>;
  moveTo(position: PhysicalPosition): Promise<void>;
}

export class WindowTracker implements WindowReads {
  readonly #w: WindowReads;
  readonly #now: () => number;
  #position: { value: PhysicalPosition; at: number } | undefined;
  #size: { value: PhysicalSize; at: number } | undefined;

  constructor(window: WindowReads, now: () => number) {
    this.#w = window;
    this.#now = now;
  }

  // The window reported where it is now.
  moved(): void {
    this.#position = undefined;
  }

  resized(): void {
    this.#size = undefined;
  }

  // A resize was asked for (physical pixels).
  sizeRequested(size: PhysicalSize): void {
    this.#size = { value: size, at: this.#now() };
  }

  async outerPosition(): Promise<PhysicalPosition> {
    const pending = this.#position;
    if (pending !== undefined && this.#now() - pending.at <= pendingForMs) return pending.value;
    return this.#w.outerPosition();
  }

  async outerSize(): Promise<PhysicalSize> {
    const pending = this.#size;
    if (pending !== undefined && this.#now() - pending.at <= pendingForMs) return pending.value;
    return this.#w.outerSize();
  }

  scaleFactor(): Promise<number> {
    return this.#w.scaleFactor();
  }

  availableMonitors(): Promise<MonitorInfo[]> {
    return this.#w.availableMonitors();
  }

  async moveTo(position: PhysicalPosition): Promise<void> {
    this.#position = { value: position, at: this.#now() };
    await this.#w.moveTo(position);
  }
}
