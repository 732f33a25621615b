// What of the interface lies over the page area. The native page is drawn above the
// whole interface, so it must step aside while a popover, menu or dialog is open, and
// while the assist panel holding it is folded away. Popovers and dialogs are recognised
// by their roles and by the wrapper the headless primitives put around floating content;
// those primitives mark a closing element with data-state="closed". Tooltips do not
// count: they are small and short-lived.

// Floating content the page must not cover.
const overlaySelector = [
  "[role='dialog']",
  "[role='alertdialog']",
  "[role='menu']",
  "[data-radix-popper-content-wrapper]",
].join(",");

function closedOrHidden(element: Element): boolean {
  return element.closest("[data-state='closed'], [hidden]") !== null;
}

function isTooltip(element: Element): boolean {
  return element.matches("[role='tooltip']") || element.querySelector("[role='tooltip']") !== null;
}

// Whether a popover, menu or dialog is open anywhere under `root`.
export function overlayOpen(root: ParentNode): boolean {
  for (const element of root.querySelectorAll(overlaySelector)) {
    if (closedOrHidden(element) || isTooltip(element)) continue;
    return true;
  }
  return false;
}

// Whether the panel holding `area` is open: the area is in the page and no popover
// around it is closed or hidden.
export function panelOpen(area: Element | null): boolean {
  return area !== null && area.isConnected && !closedOrHidden(area);
}

// The attributes whose changes can open or close what the checks above read.
export const watchedAttributes = ["data-state", "hidden", "role", "class", "style"];
