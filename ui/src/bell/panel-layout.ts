// Where the bell's panel goes and how its rows tell time: the panel is 340 px wide,
// right-aligned under the button and kept at least 8 px inside the window; a narrower
// window narrows it.

export const panelWidthPx = 340;
export const panelMarginPx = 8;
export const panelGapPx = 6;

export interface AnchorRect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface PanelPlace {
  top: number;
  left: number;
  width: number;
}

export function panelPlace(button: AnchorRect, windowWidth: number): PanelPlace {
  const width = Math.max(0, Math.min(panelWidthPx, windowWidth - 2 * panelMarginPx));
  const rightEdge = Math.min(button.right, windowWidth - panelMarginPx);
  const left = Math.max(panelMarginPx, rightEdge - width);
  return { top: button.bottom + panelGapPx, left, width };
}

const minuteMs = 60_000;
const hourMs = 60 * minuteMs;
const dayMs = 24 * hourMs;

// "Just now", "5 min ago", "3 h ago", "2 d ago".
export function relativeTime(createdAt: number, now: number): string {
  const age = now - createdAt;
  if (age < minuteMs) return "Just now";
  if (age < hourMs) return `${Math.floor(age / minuteMs)} min ago`;
  if (age < dayMs) return `${Math.floor(age / hourMs)} h ago`;
  return `${Math.floor(age / dayMs)} d ago`;
}
