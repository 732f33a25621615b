// Wheel scrolling in the assist bar's window: the page scrolls the nearest ancestor that can
// scroll vertically by the wheel's delta itself (lines count 16 px, pages the element's
// height) and consumes the event; a wheel with Ctrl (zoom) is left alone.
export const lineHeightPx = 16;

export interface Scrollable {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

export interface WheelLike {
  deltaY: number;
  deltaMode: number;
  ctrlKey: boolean;
}

export function wheelPixels(event: WheelLike, pageHeight: number): number {
  if (event.deltaMode === 1) return event.deltaY * lineHeightPx;
  if (event.deltaMode === 2) return event.deltaY * pageHeight;
  return event.deltaY;
}

const scrollsVertically = (overflowY: string) =>
  overflowY === "auto" || overflowY === "scroll" || overflowY === "overlay";

// The nearest element from `start` up that scrolls vertically and has something to scroll.
export function scrollTarget(start: Element | null, overflowOf: (element: Element) => string): Element | undefined {
  for (let element = start; element !== null; element = element.parentElement) {
    if (element.scrollHeight > element.clientHeight && scrollsVertically(overflowOf(element))) return element;
  }
  return undefined;
}

// Scrolls for one wheel event; answers whether it did (the event is then consumed).
export function scrollByWheel(event: WheelLike, target: Scrollable | undefined): boolean {
  if (event.ctrlKey || target === undefined) return false;
  const delta = wheelPixels(event, target.clientHeight);
  if (delta === 0) return false;
  target.scrollTop += delta;
  return true;
}
