// The assist bar's tooltips. A tooltip opens after 1000 ms of hovering its control; opening
// one dispatches "brisvale:assist-tip-open" with its id so that any other closes; all close
// when the back end turns click-through on ("brisvale:assist-pointer-left") and when the
// window loses focus. A tooltip that sits below its control opens above it while the bar
// is docked at the screen's bottom. The browser's own title tooltips are suppressed: the
// title moves to "data-original-title" and the root carries "data-titles-disabled".
export const tipDelayMs = 1000;
export const tipOpenEvent = "brisvale:assist-tip-open";
export const pointerLeftEvent = "brisvale:assist-pointer-left";
export const titleSweepDelayMs = 100;

export type TipSide = "below" | "above";

export const tipSide = (wanted: TipSide, docked: boolean): TipSide => (wanted === "below" && docked ? "above" : wanted);

export interface TipDeps {
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  dispatch(event: string, detail: unknown): void;
}

// One window's tooltips: at most one open, `listener` told of every change.
export class Tips {
  readonly #d: TipDeps;
  readonly #listeners = new Set<() => void>();
  #open: string | undefined;
  #pending: { id: string; timer: unknown } | undefined;

  constructor(deps: TipDeps) {
    this.#d = deps;
  }

  get open(): string | undefined {
    return this.#open;
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  hover(id: string): void {
    if (this.#open === id || this.#pending?.id === id) return;
    this.#cancelPending();
    const timer = this.#d.setTimer(() => {
      this.#pending = undefined;
      this.#set(id);
      this.#d.dispatch(tipOpenEvent, { id });
    }, tipDelayMs);
    this.#pending = { id, timer };
  }

  leave(id: string): void {
    if (this.#pending?.id === id) this.#cancelPending();
    if (this.#open === id) this.#set(undefined);
  }

  // Another tooltip opened (here or in another screen of the window).
  opened(id: unknown): void {
    if (this.#open !== undefined && this.#open !== id) this.#set(undefined);
  }

  closeAll(): void {
    this.#cancelPending();
    this.#set(undefined);
  }

  #set(id: string | undefined): void {
    if (this.#open === id) return;
    this.#open = id;
    for (const listener of [...this.#listeners]) listener();
  }

  #cancelPending(): void {
    if (this.#pending === undefined) return;
    this.#d.clearTimer(this.#pending.timer);
    this.#pending = undefined;
  }
}

// Moves every title attribute under `root` to data-original-title.
export function suppressTitles(root: ParentNode & { querySelectorAll: Document["querySelectorAll"] }): void {
  for (const element of root.querySelectorAll("[title]")) {
    const title = element.getAttribute("title");
    if (title === null) continue;
    element.setAttribute("data-original-title", title);
    element.removeAttribute("title");
  }
}
