// The numbers behind the panel's scrolling: when the transcript follows new lines, when the
// jump buttons show, when earlier rows load, and the eased scroll that brings a new
// question into view.
export const loadEarlierWithinPx = 160;
export const latestMessageAwayPx = 120;
export const questionAtFraction = 1 / 5;
export const minScrollMs = 700;
export const maxScrollMs = 1100;
// The distance that takes the longest scroll.
const longestScrollPx = 1200;

// How far above the bottom the transcript still follows new lines: a quarter of its height,
// at least 60 px, or 48 px while its height is not known.
export function followThreshold(height: number): number {
  return height > 0 ? Math.max(60, height / 4) : 48;
}

export const isFollowing = (distanceFromBottom: number, height: number): boolean =>
  distanceFromBottom <= followThreshold(height);

export const distanceFromBottom = (el: { scrollHeight: number; scrollTop: number; clientHeight: number }): number =>
  Math.max(0, el.scrollHeight - el.scrollTop - el.clientHeight);

// Where the view scrolls so that a question `offsetTop` px down its content sits at a fifth
// of its height.
export const questionScrollTop = (offsetTop: number, height: number): number =>
  Math.max(0, offsetTop - height * questionAtFraction);

// Longer distances take longer, between 700 and 1,100 ms.
export function scrollDurationMs(distance: number): number {
  const share = Math.min(1, Math.abs(distance) / longestScrollPx);
  return Math.round(minScrollMs + (maxScrollMs - minScrollMs) * share);
}

export const easeInOut = (t: number): number => {
  const x = Math.min(1, Math.max(0, t));
  return x < 0.5 ? 2 * x * x : 1 - (-2 * x + 2) ** 2 / 2;
};
