// The assist bar's interactive areas. The bar's window is a transparent overlay; the back
// end lets clicks through it except over the shapes the page publishes, so the page
// collects the rectangles (with their corner radius) of the elements that take the mouse,
// sends them whenever they change, and asks the back end to re-check when the pointer is
// outside every shape.

// [left, top, right, bottom, radius] in CSS pixels of the window.
export type HitShape = [number, number, number, number, number];

export const hitAttribute = "data-assist-hit";
export const clickTolerancePx = 2;
export const collectEveryMs = 500;
export const collectThrottleMs = 50;

// A press on the transparent area is reported at most this often.
export const transparentClickReportMs = 600_000;
export const transparentClickText = "Assist bar took a click on its transparent area";

// The elements that take the mouse: those marked interactive, popover and menu wrappers
// (their first child), dialog contents and overlays, hover cards and the walkthrough card.
// Tooltips never take the mouse.
const selector = [
  `[${hitAttribute}]`,
  "[data-radix-popper-content-wrapper] > *",
  "[role='menu']",
  "[role='dialog']",
  "[role='alertdialog']",
  ".bv-dialog__overlay",
  "[data-hover-card]",
  ".bv-tour__card",
].join(",");
const notCollected = "[role='tooltip']";

export interface Measured {
  rect: { left: number; top: number; right: number; bottom: number };
  inset: number;
  radius: string;
  hidden: boolean;
}

function radiusOf(radius: string, width: number, height: number): number {
  const limit = Math.min(width, height) / 2;
  // A percentage radius is a round end.
  if (radius.trim().endsWith("%")) return limit;
  const px = Number.parseFloat(radius);
  return Number.isFinite(px) && px > 0 ? Math.min(px, limit) : 0;
}

export function shapeOf(m: Measured): HitShape | undefined {
  if (m.hidden) return undefined;
  const left = m.rect.left + m.inset;
  const top = m.rect.top + m.inset;
  const right = m.rect.right - m.inset;
  const bottom = m.rect.bottom - m.inset;
  if (right <= left || bottom <= top) return undefined;
  return [left, top, right, bottom, radiusOf(m.radius, right - left, bottom - top)];
}

const round2 = (n: number) => Math.round(n * 100) / 100;

// The shapes of the measured elements, rounded to hundredths, each kept once.
export function shapesOf(measured: Measured[]): HitShape[] {
  const seen = new Set<string>();
  const shapes: HitShape[] = [];
  for (const m of measured) {
    const shape = shapeOf(m)?.map(round2) as HitShape | undefined;
    if (shape === undefined) continue;
    const key = shape.join(",");
    if (seen.has(key)) continue;
    seen.add(key);
    shapes.push(shape);
  }
  return shapes;
}

// Inside the rectangle grown by `tolerance`, and in its corner squares within the radius
// of the corner's centre.
export function insideShape(shape: HitShape, x: number, y: number, tolerance = 0): boolean {
  const [left, top, right, bottom, r] = shape;
  if (x < left - tolerance || x > right + tolerance || y < top - tolerance || y > bottom + tolerance) return false;
  if (r <= 0) return true;
  const cx = x < left + r ? left + r : x > right - r ? right - r : x;
  const cy = y < top + r ? top + r : y > bottom - r ? bottom - r : y;
  if (cx === x || cy === y) return true;
  return Math.hypot(x - cx, y - cy) <= r + tolerance;
}

export const insideAny = (shapes: HitShape[], x: number, y: number, tolerance = 0) =>
  shapes.some((shape) => insideShape(shape, x, y, tolerance));

function measure(element: Element): Measured {
  const style = getComputedStyle(element);
  const inset = Number.parseFloat(element.getAttribute("data-assist-hit-inset") ?? "");
  return {
    rect: element.getBoundingClientRect(),
    inset: Number.isFinite(inset) ? inset : 0,
    radius: element.getAttribute("data-assist-hit-radius") ?? style.borderTopLeftRadius,
    hidden: style.pointerEvents === "none" || style.visibility === "hidden" || style.display === "none",
  };
}

export function collectShapes(root: ParentNode): HitShape[] {
  const elements = [...root.querySelectorAll(selector)].filter((element) => !element.matches(notCollected));
  return shapesOf(elements.map(measure));
}

export interface HitShapeDeps {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  log: (line: string, detail?: unknown) => void;
  // The crash reporter's message (inert without a reporting configuration).
  report(message: string): void;
  now(): number;
}

// Reports at most once per transparentClickReportMs.
export function transparentClickReporter(d: Pick<HitShapeDeps, "report" | "now">): () => void {
  let last: number | undefined;
  return () => {
    const now = d.now();
    if (last !== undefined && now - last < transparentClickReportMs) return;
    last = now;
    d.report(transparentClickText);
  };
}

// Publishes the page's shapes while the assist bar screen is shown; returns the teardown,
// which publishes none.
export function watchHitShapes(d: HitShapeDeps): () => void {
  let shapes: HitShape[] = [];
  let sent = "";
  const publish = () => {
    shapes = collectShapes(document);
    const scale = window.devicePixelRatio || 1;
    const key = JSON.stringify([shapes, scale]);
    if (key === sent) return;
    sent = key;
    d.invoke("set_main_hit_shapes", { shapes, scale }).catch((e: unknown) => {
      sent = "";
      d.log("[assist-hit] set_main_hit_shapes failed", e);
    });
  };
  // At most one collection per 50 ms, with one trailing run.
  let last = 0;
  let trailing: ReturnType<typeof setTimeout> | undefined;
  const soon = () => {
    const wait = last + collectThrottleMs - performance.now();
    if (wait <= 0) {
      last = performance.now();
      publish();
    } else if (trailing === undefined) {
      trailing = setTimeout(() => {
        trailing = undefined;
        last = performance.now();
        publish();
      }, wait);
    }
  };
  let syncing = false;
  const sync = () => {
    if (syncing) return;
    syncing = true;
    d.invoke("sync_main_click_through")
      .catch((e: unknown) => d.log("[assist-hit] sync_main_click_through failed", e))
      .finally(() => (syncing = false));
  };
  const moved = (event: PointerEvent) => {
    if (event.buttons === 0 && !insideAny(shapes, event.clientX, event.clientY)) sync();
  };
  // A press on the transparent area must not reach the page: the back end is asked to let
  // the next one through.
  const reportClick = transparentClickReporter(d);
  const pressed = (event: MouseEvent) => {
    if (insideAny(shapes, event.clientX, event.clientY, clickTolerancePx)) return;
    event.preventDefault();
    event.stopPropagation();
    sync();
    reportClick();
  };
  const observer = new MutationObserver(soon);
  observer.observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ["class", "style", "data-state", "data-assist-hit-inset"],
  });
  const timer = setInterval(publish, collectEveryMs);
  window.addEventListener("resize", soon);
  document.addEventListener("transitionend", soon, true);
  document.addEventListener("animationend", soon, true);
  window.addEventListener("pointermove", moved);
  window.addEventListener("mousedown", pressed, true);
  publish();
  return () => {
    observer.disconnect();
    clearInterval(timer);
    clearTimeout(trailing);
    window.removeEventListener("resize", soon);
    document.removeEventListener("transitionend", soon, true);
    document.removeEventListener("animationend", soon, true);
    window.removeEventListener("pointermove", moved);
    window.removeEventListener("mousedown", pressed, true);
    d.invoke("set_main_hit_shapes", { shapes: [], scale: 1 }).catch(() => {});
    d.invoke("set_main_pointer_hold", { held: false }).catch(() => {});
  };
}
