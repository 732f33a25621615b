// Where the assist bar's window goes when it snaps back inside a screen, as plain
// arithmetic. Window and monitors are in physical pixels; the cluster (the small bar the
// user sees) is in CSS pixels of the window, measured without the dock offset. The window
// itself stays on the monitor; whatever the cluster still has to move beyond that goes into
// the dock offset, a CSS translation of the cluster.
import type { MonitorInfo } from "../bridge";

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The cluster's distance from every monitor edge, and the window's while the panel is open
// (CSS pixels, so physical ones times the scale).
export const snapMarginPx = 8;

const usable = (scale: number) => (scale > 0 && Number.isFinite(scale) ? scale : 1);
// The cluster counts as docked when its top is this close to its lowest place.
const dockedWithinPx = 1;

export interface Offset {
  x: number;
  y: number;
}

export const noOffset: Offset = { x: 0, y: 0 };

export interface Snap {
  position: { x: number; y: number };
  offset: Offset;
  docked: boolean;
}

const boundsOf = (m: MonitorInfo): Rect => ({
  x: m.position.x,
  y: m.position.y,
  width: m.size.width,
  height: m.size.height,
});

function overlap(a: Rect, b: Rect): number {
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

const centre = (r: Rect) => ({ x: r.x + r.width / 2, y: r.y + r.height / 2 });

// The monitor the window overlaps most by area; when it overlaps none, the one whose centre
// is nearest to the window's centre.
export function monitorFor(window: Rect, monitors: readonly MonitorInfo[]): Rect | undefined {
  let best: Rect | undefined;
  let bestArea = 0;
  for (const m of monitors) {
    const area = overlap(window, boundsOf(m));
    if (area > bestArea) {
      bestArea = area;
      best = boundsOf(m);
    }
  }
  if (best !== undefined) return best;
  const c = centre(window);
  let nearest = Number.POSITIVE_INFINITY;
  for (const m of monitors) {
    const mc = centre(boundsOf(m));
    const distance = Math.hypot(mc.x - c.x, mc.y - c.y);
    if (distance < nearest) {
      nearest = distance;
      best = boundsOf(m);
    }
  }
  return best;
}

// `value` kept within [low, high]; a range too small for it starts at `low`.
function clamp(value: number, low: number, high: number): number {
  if (high < low) return low;
  return Math.min(high, Math.max(low, value));
}

// The window 8 px inside the monitor, with no offset: the panel is open or there is no
// cluster to follow.
export function clampWindow(window: Rect, monitor: Rect, scale = 1): Snap {
  const margin = snapMarginPx * usable(scale);
  return {
    position: {
      x: Math.round(clamp(window.x, monitor.x + margin, monitor.x + monitor.width - margin - window.width)),
      y: Math.round(clamp(window.y, monitor.y + margin, monitor.y + monitor.height - margin - window.height)),
    },
    offset: noOffset,
    docked: false,
  };
}

// The cluster kept 8 px inside the monitor: the window moves as far as it may while it stays
// on the monitor, and the rest becomes the dock offset (CSS pixels). Docked: the cluster
// rests at the monitor's bottom margin.
export function snapCluster(window: Rect, cluster: Rect, scale: number, monitor: Rect): Snap {
  const s = usable(scale);
  const margin = snapMarginPx * s;
  const natural = {
    x: window.x + cluster.x * s,
    y: window.y + cluster.y * s,
    width: cluster.width * s,
    height: cluster.height * s,
  };
  const lowest = monitor.y + monitor.height - margin - natural.height;
  const wanted = {
    x: clamp(natural.x, monitor.x + margin, monitor.x + monitor.width - margin - natural.width),
    y: clamp(natural.y, monitor.y + margin, lowest),
  };
  const position = {
    x: Math.round(clamp(window.x + wanted.x - natural.x, monitor.x, monitor.x + monitor.width - window.width)),
    y: Math.round(clamp(window.y + wanted.y - natural.y, monitor.y, monitor.y + monitor.height - window.height)),
  };
  const offset = {
    x: (wanted.x - (natural.x + position.x - window.x)) / s,
    y: (wanted.y - (natural.y + position.y - window.y)) / s,
  };
  return { position, offset, docked: Math.abs(wanted.y - lowest) <= dockedWithinPx * s };
}

// The CSS transform of an offset: none while both parts are below half a pixel.
export function offsetTransform(offset: Offset): string {
  if (Math.abs(offset.x) < 0.5 && Math.abs(offset.y) < 0.5) return "none";
  return `translate(${Math.round(offset.x * 100) / 100}px, ${Math.round(offset.y * 100) / 100}px)`;
}

export const sameOffset = (a: Offset, b: Offset) => Math.abs(a.x - b.x) < 0.5 && Math.abs(a.y - b.y) < 0.5;
