// Where the tour's card goes. The card is min(360, window width - 24) wide and kept 12 px
// inside the window, 14 px away from the highlighted element. Pinned cards (the assist bar
// tour) sit centred just below or above the element; the others try the step's side first,
// then left, top, bottom and right, and take the first place that keeps clear of the
// element, else the place farthest from it.
import type { Side } from "./steps";

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const cardMaxWidth = 360;
export const marginPx = 12;
export const gapPx = 14;
export const highlightPadPx = 8;

export const cardWidth = (windowWidth: number) => Math.min(cardMaxWidth, windowWidth - 2 * marginPx);

export interface PlacementInput {
  window: { width: number; height: number };
  card: { width: number; height: number };
  anchor?: Box;
  // A second element the card must keep clear of.
  cardAnchor?: Box;
  side: Side;
  pinned: boolean;
}

const right = (b: Box) => b.left + b.width;
const bottom = (b: Box) => b.top + b.height;

function union(boxes: Box[]): Box | undefined {
  if (boxes.length === 0) return undefined;
  const left = Math.min(...boxes.map((b) => b.left));
  const top = Math.min(...boxes.map((b) => b.top));
  return { left, top, width: Math.max(...boxes.map(right)) - left, height: Math.max(...boxes.map(bottom)) - top };
}

// The distance between two boxes along the axis that separates them most (negative when
// they overlap).
function separation(a: Box, b: Box): number {
  const dx = Math.max(b.left - right(a), a.left - right(b));
  const dy = Math.max(b.top - bottom(a), a.top - bottom(b));
  return Math.max(dx, dy);
}

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, Math.max(low, high)));

export function placeCard(input: PlacementInput): { left: number; top: number } {
  const { window: win, card } = input;
  const centred = { left: (win.width - card.width) / 2, top: (win.height - card.height) / 2 };
  const boxes = [input.anchor, input.cardAnchor].filter((b): b is Box => b !== undefined);

  if (input.pinned) {
    const around = union(boxes);
    if (around === undefined) return centred;
    const below = win.height - bottom(around);
    const above = around.top;
    const top = below >= above ? bottom(around) + gapPx : around.top - gapPx - card.height;
    return { left: centred.left, top };
  }

  const anchor = input.anchor;
  if (anchor === undefined || input.side === "center") return centred;

  const sides: Side[] = [];
  for (const side of [input.side, "left", "top", "bottom", "right"] as const) {
    if (!sides.includes(side)) sides.push(side);
  }
  const midX = anchor.left + anchor.width / 2 - card.width / 2;
  const midY = anchor.top + anchor.height / 2 - card.height / 2;
  let best: { left: number; top: number; apart: number } | undefined;
  for (const side of sides) {
    let left = midX;
    let top = midY;
    if (side === "top") top = anchor.top - gapPx - card.height;
    else if (side === "bottom") top = bottom(anchor) + gapPx;
    else if (side === "left") left = anchor.left - gapPx - card.width;
    else left = right(anchor) + gapPx;
    left = clamp(left, marginPx, win.width - card.width - marginPx);
    top = clamp(top, marginPx, win.height - card.height - marginPx);
    const placed = { left, top, width: card.width, height: card.height };
    const apart = Math.min(...boxes.map((b) => separation(placed, b)));
    if (apart >= gapPx) return { left, top };
    if (best === undefined || apart > best.apart) best = { left, top, apart };
  }
  return best === undefined ? centred : { left: best.left, top: best.top };
}

// The highlight around an element: 8 px of room on each side; no element closes it to the
// window's centre.
export function highlightBox(anchor: Box | undefined, win: { width: number; height: number }): Box {
  if (anchor === undefined) return { left: win.width / 2, top: win.height / 2, width: 0, height: 0 };
  return {
    left: anchor.left - highlightPadPx,
    top: anchor.top - highlightPadPx,
    width: anchor.width + 2 * highlightPadPx,
    height: anchor.height + 2 * highlightPadPx,
  };
}
