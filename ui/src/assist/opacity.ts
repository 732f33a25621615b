// The bar's opacity: stored under "bv_window_opacity_v4", kept within 0.6..1 (default 1),
// shown on a slider as a percentage of that range. A change is stored and told to the
// other screens of the same window by a synthetic storage event; other windows hear the
// storage change itself.
export const opacityKey = "bv_window_opacity_v4";
export const minOpacity = 0.6;
export const maxOpacity = 1;
export const defaultOpacity = 1;

export function readOpacity(stored: string | null): number {
  const value = stored === null || stored.trim() === "" ? Number.NaN : Number(stored);
  if (!Number.isFinite(value)) return defaultOpacity;
  return Math.min(maxOpacity, Math.max(minOpacity, value));
}

// 0.6 is 0 %, 1 is 100 %.
export const opacityPercent = (opacity: number): number =>
  Math.round(((readOpacity(String(opacity)) - minOpacity) / (maxOpacity - minOpacity)) * 100);

export const opacityOfPercent = (percent: number): number => {
  const p = Math.min(100, Math.max(0, Number.isFinite(percent) ? percent : 100));
  return Math.round((minOpacity + (p / 100) * (maxOpacity - minOpacity)) * 1000) / 1000;
};

export interface OpacityDeps {
  get(key: string): string | null;
  set(key: string, value: string): void;
  // Tells this window's other screens (a synthetic storage event).
  announce(key: string, oldValue: string | null, newValue: string): void;
}

// Stores the slider's percentage; answers the opacity now in force.
export function setOpacityPercent(d: OpacityDeps, percent: number): number {
  const opacity = opacityOfPercent(percent);
  const old = d.get(opacityKey);
  const text = String(opacity);
  d.set(opacityKey, text);
  d.announce(opacityKey, old, text);
  return opacity;
}
