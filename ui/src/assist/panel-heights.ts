// Which height the assist bar's window asks for as its panel opens and closes: the open
// height (an override a dialog asked for, else the stored expanded height, at least the
// settings menu's minimum while that menu is open), the collapsed bar's height, and when a
// close may happen at all. A close is held back while the walkthrough runs, while a popover
// or dialog is open and while the settings menu is open; a panel no longer wanted closes
// 250 ms after the page last changed, and not while the user presses on a drag region.
import { expandedHeight, menuMinHeight, panelHeaderAllowance } from "./panel-size";

export const autoCloseMs = 250;

export interface PanelHeightsDeps {
  // The sizer's resize (one at a time; a shrink waits for the panel).
  resize(height: number): Promise<void>;
  setPanelMax(px: number | undefined): void;
  storedExpanded(): string | null;
  collapsed: number;
  // The window's current height in CSS pixels.
  currentHeight(): number;
  tourRunning(): boolean;
  // A popover, dialog or menu of the page is open.
  overlayOpen(): boolean;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
}

export class PanelHeights {
  readonly #d: PanelHeightsDeps;
  #wanted = false;
  #override: number | undefined;
  #menuOpen = false;
  #pressingDrag = false;
  #closeTimer: unknown;
  // The last height asked for was the collapsed bar's.
  #closed = false;

  constructor(deps: PanelHeightsDeps) {
    this.#d = deps;
  }

  get wanted(): boolean {
    return this.#wanted;
  }

  // The height an open panel asks for.
  openHeight(): number {
    const height = this.#override ?? expandedHeight(this.#d.storedExpanded());
    return this.#menuOpen ? Math.max(menuMinHeight, height) : height;
  }

  // The panel is wanted, or no longer: opening resizes at once, closing waits for the page
  // to settle.
  want(open: boolean): Promise<void> {
    this.#wanted = open;
    if (open) {
      this.#cancelClose();
      return this.open();
    }
    this.#armClose();
    return Promise.resolve();
  }

  open(): Promise<void> {
    this.#closed = false;
    return this.#d.resize(this.openHeight());
  }

  // Closes to the bar unless something holds the panel open; answers whether it closed. A
  // window already asked to close is not asked again unless `again` (a shrink the window
  // manager dropped).
  close(again = false): boolean {
    if (this.#d.tourRunning() || this.#d.overlayOpen() || this.#menuOpen) return false;
    if (this.#closed && !again) return true;
    this.#closed = true;
    this.#d.setPanelMax(undefined);
    void this.#d.resize(this.#d.collapsed);
    return true;
  }

  // A dialog's own open height, or none; an open panel follows it.
  setOverride(height: number | undefined): Promise<void> {
    this.#override = height;
    return this.#wanted ? this.open() : Promise.resolve();
  }

  // The page changed: a panel no longer wanted closes once it has been still for a while.
  mutated(): void {
    if (!this.#wanted) this.#armClose();
  }

  dragPressed(): void {
    this.#pressingDrag = true;
    this.#cancelClose();
  }

  dragReleased(): void {
    if (!this.#pressingDrag) return;
    this.#pressingDrag = false;
    if (!this.#wanted) this.#armClose();
  }

  // The settings menu opens in a window at least menuMinHeight tall: the panel is capped to
  // the present height while the window grows. Resolves once the grow was asked for.
  async menuOpening(): Promise<void> {
    this.#menuOpen = true;
    this.#cancelClose();
    const height = this.#d.currentHeight();
    if (height >= menuMinHeight) return;
    this.#d.setPanelMax(Math.max(0, height - panelHeaderAllowance));
    this.#closed = false;
    await this.#d.resize(menuMinHeight);
  }

  // The menu closed: an open panel (or a running meeting's) gets its own height back,
  // otherwise the window goes back to the bar.
  menuClosed(capturing: boolean): void {
    this.#menuOpen = false;
    if (this.#wanted || capturing) {
      this.#d.setPanelMax(undefined);
      void this.open();
    } else {
      this.#armClose();
    }
  }

  dispose(): void {
    this.#cancelClose();
  }

  #armClose(): void {
    this.#cancelClose();
    if (this.#pressingDrag) return;
    this.#closeTimer = this.#d.setTimer(() => {
      this.#closeTimer = undefined;
      if (!this.#wanted) this.close();
    }, autoCloseMs);
  }

  #cancelClose(): void {
    if (this.#closeTimer === undefined) return;
    this.#d.clearTimer(this.#closeTimer);
    this.#closeTimer = undefined;
  }
}
