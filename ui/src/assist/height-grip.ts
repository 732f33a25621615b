// The height grip at the bottom of the open panel: dragging it sets the expanded height
// (start + vertical movement, within 460..860), resizing the window at most once per
// animation frame; the release sends the last height and stores it.
import { expandedHeight, expandedHeightKey, maxExpandedHeight, minExpandedHeight } from "./panel-size";

export const gripLabel = "Drag to resize";

export interface HeightGripDeps {
  stored(): string | null;
  store(key: string, value: string): void;
  // set_window_height {window, height}.
  setHeight(height: number): Promise<unknown>;
  requestFrame(callback: () => void): unknown;
  cancelFrame(frame: unknown): void;
  log: (line: string, detail?: unknown) => void;
}

export class HeightGrip {
  readonly #d: HeightGripDeps;
  #drag: { startY: number; startHeight: number; height: number } | undefined;
  #frame: unknown;
  #sent: number | undefined;

  constructor(deps: HeightGripDeps) {
    this.#d = deps;
  }

  get active(): boolean {
    return this.#drag !== undefined;
  }

  press(y: number): void {
    const startHeight = expandedHeight(this.#d.stored());
    this.#drag = { startY: y, startHeight, height: startHeight };
    this.#sent = startHeight;
  }

  move(y: number): void {
    const drag = this.#drag;
    if (drag === undefined) return;
    drag.height = Math.min(
      maxExpandedHeight,
      Math.max(minExpandedHeight, Math.round(drag.startHeight + y - drag.startY)),
    );
    if (this.#frame !== undefined) return;
    this.#frame = this.#d.requestFrame(() => {
      this.#frame = undefined;
      if (this.#drag !== undefined) this.#send(this.#drag.height);
    });
  }

  // Answers the height stored, none when no drag was running.
  release(): number | undefined {
    const drag = this.#drag;
    if (drag === undefined) return undefined;
    this.#drag = undefined;
    if (this.#frame !== undefined) this.#d.cancelFrame(this.#frame);
    this.#frame = undefined;
    this.#send(drag.height);
    this.#d.store(expandedHeightKey, String(drag.height));
    return drag.height;
  }

  #send(height: number): void {
    if (height === this.#sent) return;
    this.#sent = height;
    this.#d.setHeight(height).catch((e: unknown) => this.#d.log("[assist-bar] resize from the grip failed", e));
  }
}
