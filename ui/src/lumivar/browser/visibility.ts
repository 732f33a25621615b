// When the native page may be shown over the page area. The page is drawn above the
// whole interface, so every condition must hold: the browser section is shown, the
// assist panel holding it is open, no popover or dialog of the interface is open, the
// area exists and has not changed for the settle delay (while the panel is being resized
// the page would lag behind it), and a tab is selected.
import type { Area } from "./area";

export const settleMs = 120;

export interface VisibilityInputs {
  shown: boolean;
  panelOpen: boolean;
  overlayOpen: boolean;
  // The area has not changed for the settle delay.
  settled: boolean;
  area: Area | null;
  selected: string | null;
}

export function pageVisible(i: VisibilityInputs): boolean {
  return i.shown && i.panelOpen && !i.overlayOpen && i.settled && i.area !== null && i.selected !== null;
}
