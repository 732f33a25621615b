// How far the mouse wheel moves a tab strip sideways: a sideways wheel as it is,
// otherwise the vertical travel.
export function stripScroll(deltaX: number, deltaY: number): number {
  return Math.abs(deltaX) > Math.abs(deltaY) ? deltaX : deltaY;
}
