// The assist bar window's pieces, made once per window from its shell and shared by the
// screens that show the bar: the dock offset, the snap back inside a screen, the panel's
// heights, the pointer hold, dragging, the tooltips, the bar's visibility and the open-
// height override. This file wires them to the page (the document, the bridge, the
// window's timers); their rules live in the modules it imports.
import type { PhysicalPosition } from "../bridge";
import { clearGeneralChatEvent } from "../assist-chat/window-chat";
import type { Shell } from "../shell/shell";
import { tourRunning } from "../walkthrough/tour-flag";
import { BarVisibility } from "./bar-visibility";
import { DockState, dockTransformVariable, dockedEvent } from "./dock";
import { WindowDrag } from "./drag";
import { PanelHeights } from "./panel-heights";
import {
  PanelSizer,
  collapsedHeight,
  expandedHeightKey,
  openHeightChangedEvent,
  panelMaxEvent,
  resizeInPlace,
} from "./panel-size";
import { PointerHold } from "./pointer-hold";
import { SnapScheduler } from "./snap-scheduler";
import type { Rect } from "./snap";
import { Tips, pointerLeftEvent } from "./tooltips";
import { WindowTracker } from "./window-tracker";

const panelMaxVariable = "--bv-panel-max";
// The cluster: the small bar the user sees, and the panel under it.
export const clusterSelector = "[data-assist-cluster]";
export const panelSelector = "[data-assist-panel]";
// Popovers, dialogs and menus that hold the panel open.
const overlaySelector = "[data-radix-popper-content-wrapper], [role='dialog'], [role='alertdialog'], [role='menu']";

export interface AssistWindow {
  dock: DockState;
  snap: SnapScheduler;
  sizer: PanelSizer;
  heights: PanelHeights;
  hold: PointerHold;
  drag: WindowDrag;
  tips: Tips;
  visibility: BarVisibility;
  window: WindowTracker;
  collapsed: number;
  log: (line: string, detail?: unknown) => void;
}

const windows = new WeakMap<Shell, AssistWindow>();

const describe = (detail: unknown): string =>
  detail instanceof Error ? detail.message : typeof detail === "string" ? detail : JSON.stringify(detail ?? null);

function log(line: string, detail?: unknown): void {
  console.warn(line, ...(detail === undefined ? [] : [detail]));
}

// The cluster's rectangle without the dock offset; none while the panel shows.
function clusterRect(dock: DockState): Rect | undefined {
  if (document.querySelector(panelSelector) !== null) return undefined;
  const cluster = document.querySelector(clusterSelector);
  if (cluster === null) return undefined;
  const r = cluster.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return undefined;
  return { x: r.left - dock.offset.x, y: r.top - dock.offset.y, width: r.width, height: r.height };
}

function overlayOpen(): boolean {
  return [...document.querySelectorAll(overlaySelector)].some((element) => !element.closest("[role='tooltip']"));
}

export function assistWindow(shell: Shell): AssistWindow {
  const known = windows.get(shell);
  if (known !== undefined) return known;
  const own = shell.bridge.currentWindow();
  const window_ = new WindowTracker(
    {
      outerPosition: () => own.outerPosition(),
      outerSize: () => own.outerSize(),
      scaleFactor: () => own.scaleFactor(),
      availableMonitors: () => own.availableMonitors(),
      // The window plugin places windows in logical pixels.
      moveTo: async (p: PhysicalPosition) => {
        const scale = await own.scaleFactor();
        await own.setPosition({ x: p.x / scale, y: p.y / scale });
      },
    },
    () => Date.now(),
  );
  const timers = {
    setTimer: (callback: () => void, ms: number) => setTimeout(callback, ms),
    clearTimer: (timer: unknown) => clearTimeout(timer as ReturnType<typeof setTimeout>),
  };
  const dock = new DockState({
    setTransform: (value) => document.documentElement.style.setProperty(dockTransformVariable, value),
    announceDocked: (docked) => window.dispatchEvent(new CustomEvent(dockedEvent, { detail: { docked } })),
  });
  const collapsed = collapsedHeight(shell.platform === "macos");
  const setPanelMax = (px: number | undefined) => {
    const root = document.documentElement.style;
    if (px === undefined) root.removeProperty(panelMaxVariable);
    else root.setProperty(panelMaxVariable, `${px}px`);
    window.dispatchEvent(new CustomEvent(panelMaxEvent, { detail: px ?? null }));
  };
  const sizer = new PanelSizer({
    setHeight: (height) =>
      resizeInPlace(
        {
          window: window_,
          dock,
          setWindowHeight: (h) => shell.invoke("set_window_height", { window: shell.label, height: h }),
        },
        height,
      ),
    setPanelMax,
    ...timers,
    log,
  });
  const heights = new PanelHeights({
    resize: (height) => sizer.resize(height),
    setPanelMax,
    storedExpanded: () => shell.store.get(expandedHeightKey),
    collapsed,
    currentHeight: () => window.innerHeight,
    tourRunning,
    overlayOpen,
    ...timers,
  });
  const hold = new PointerHold({
    invoke: (cmd, args) => shell.invoke(cmd, args),
    setInterval: (callback, ms) => setInterval(callback, ms),
    clearInterval: (timer) => clearInterval(timer as ReturnType<typeof setInterval>),
    log,
  });
  const snap = new SnapScheduler({
    window: window_,
    dock,
    cluster: () => clusterRect(dock),
    // A release the page did not hear (the window manager held the pointer for a drag)
    // also ends the pointer hold.
    // A hidden bar is parked off every screen on purpose; it is placed when it shows.
    shown: () => document.visibilityState !== "hidden",
    buttonDown: async () => {
      const down = (await shell.invoke<boolean>("assist_bar_drag_active")) === true;
      if (!down) hold.released();
      return down;
    },
    now: () => Date.now(),
    ...timers,
    log: (line, detail) => {
      log(line, detail);
      void shell.invoke("dev_log", { line: `${line} ${describe(detail)}` }).catch(() => {});
    },
  });
  const drag = new WindowDrag({
    startDragging: () => own.startDragging(),
    dispatch: (event) => window.dispatchEvent(new CustomEvent(event)),
    log,
  });
  const tips = new Tips({
    ...timers,
    dispatch: (event, detail) => window.dispatchEvent(new CustomEvent(event, { detail })),
  });
  const visibility = new BarVisibility({
    invoke: (cmd) => shell.invoke(cmd),
    setLocal: (key, value) => shell.store.set(key, value),
    setSession: (key, value) => {
      try {
        sessionStorage.setItem(key, value);
      } catch {
        // A refused session store only forgets the panel's state.
      }
    },
    clearGeneralChat: () => window.dispatchEvent(new CustomEvent(clearGeneralChatEvent)),
    pointerLeft: () => window.dispatchEvent(new CustomEvent(pointerLeftEvent)),
    log,
  });
  const made: AssistWindow = {
    dock,
    snap,
    sizer,
    heights,
    hold,
    drag,
    tips,
    visibility,
    window: window_,
    collapsed,
    log,
  };
  windows.set(shell, made);
  return made;
}

// ---- The open-height override ------------------------------------------------------------

let openHeightOverride: number | undefined;

// A dialog that needs more room asks for this height while the panel is open; undefined
// gives the stored height back.
export function setOpenHeightOverride(height: number | undefined): void {
  if (openHeightOverride === height) return;
  openHeightOverride = height;
  window.dispatchEvent(new CustomEvent(openHeightChangedEvent, { detail: height ?? null }));
}

export const openHeightOverrideNow = (): number | undefined => openHeightOverride;
