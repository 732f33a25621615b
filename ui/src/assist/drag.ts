// Moving the assist bar by hand. A press on the bar's background (not on a control or the
// panel) hands the window to the window manager at once; the bar's buttons tell a click
// from a drag by how far the pointer moved with the button down (10 px, 6 px for the logo),
// a drag swallowing the click. When a drag ends (pointer or mouse up, or the window losing
// focus) the page event "assist-bar-drag-end" is dispatched.
export const dragThresholdPx = 10;
export const logoDragThresholdPx = 6;
export const dragEndEvent = "assist-bar-drag-end";

// What a press on these never drags: controls, fields, sliders and the panel.
export const noDragSelector = [
  "button",
  "a",
  "input",
  "textarea",
  "select",
  "[role='slider']",
  "[role='button']",
  "[contenteditable='true']",
  "[data-assist-panel]",
  "[data-no-drag]",
].join(",");

// Whether a press on `target` is one on the bar's background.
export function isDragRegion(target: Element | null, bar: Element | null): boolean {
  if (target === null || bar === null || !bar.contains(target)) return false;
  const control = target.closest(noDragSelector);
  return control === null || !bar.contains(control);
}

export interface DragDeps {
  startDragging(): Promise<void>;
  dispatch(event: string): void;
  log: (line: string, detail?: unknown) => void;
}

// One drag at a time: begin() hands the window over, end() closes it with the page event.
export class WindowDrag {
  readonly #d: DragDeps;
  #dragging = false;

  constructor(deps: DragDeps) {
    this.#d = deps;
  }

  get dragging(): boolean {
    return this.#dragging;
  }

  begin(): void {
    this.#dragging = true;
    this.#d.startDragging().catch((e: unknown) => this.#d.log("[assist-bar] start_dragging failed", e));
  }

  end(): void {
    if (!this.#dragging) return;
    this.#dragging = false;
    this.#d.dispatch(dragEndEvent);
  }
}

// A button's press, told apart: a move of `threshold` or more with the button down drags
// the window and swallows the click that follows.
export class ClickOrDrag {
  readonly #drag: WindowDrag;
  readonly #threshold: number;
  #start: { x: number; y: number } | undefined;
  #swallow = false;

  constructor(drag: WindowDrag, threshold = dragThresholdPx) {
    this.#drag = drag;
    this.#threshold = threshold;
  }

  down(x: number, y: number): void {
    this.#start = { x, y };
    this.#swallow = false;
  }

  // Answers true when this move began a drag.
  move(x: number, y: number, buttons: number): boolean {
    const start = this.#start;
    if (start === undefined || (buttons & 1) === 0) return false;
    if (Math.hypot(x - start.x, y - start.y) < this.#threshold) return false;
    this.#start = undefined;
    this.#swallow = true;
    this.#drag.begin();
    return true;
  }

  up(): void {
    this.#start = undefined;
  }

  // Whether the click that just came is a real one (false: it ended a drag).
  click(): boolean {
    if (!this.#swallow) return true;
    this.#swallow = false;
    return false;
  }
}
