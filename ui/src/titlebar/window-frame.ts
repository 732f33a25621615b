// The summary window's frame as its title bar drives it: the window commands it sends,
// the window's background by theme, what signing in or out allows (resizing and
// maximizing), and a press tracker that tells a drag of the bar from a double press.
import { isMac } from "../permissions/gate";

export const frameCommands = {
  setBackground: "plugin:window|set_background_color",
  setResizable: "plugin:window|set_resizable",
  setMaximizable: "plugin:window|set_maximizable",
  setFullscreen: "plugin:window|set_fullscreen",
  unmaximize: "plugin:window|unmaximize",
  toggleMaximize: "plugin:window|internal_toggle_maximize",
  isMaximized: "plugin:window|is_maximized",
  minimize: "plugin:window|minimize",
  hide: "plugin:window|hide",
  startDragging: "plugin:window|start_dragging",
  startResizeDragging: "plugin:window|start_resize_dragging",
} as const;

// Red, green, blue and alpha of the window and its webview behind the page.
export const windowColors = {
  dark: [17, 17, 19, 255],
  light: [255, 255, 255, 255],
} as const satisfies Record<"dark" | "light", readonly number[]>;

export const cssColor = ([r, g, b]: readonly number[]): string => `rgb(${r}, ${g}, ${b})`;

type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

// Signed in, the window may be resized and maximized; signed out it may be neither,
// and it is first given back its own size (on macOS it also leaves full screen). Each
// step is tried even when one before it failed.
export async function applySignIn(
  invoke: Invoke,
  label: string,
  platform: string,
  signedIn: boolean,
  warn: (line: string, error: unknown) => void,
): Promise<void> {
  type Step = [string, Record<string, unknown>];
  const leaveFullscreen: Step[] = isMac(platform) ? [[frameCommands.setFullscreen, { label, value: false }]] : [];
  const steps: Step[] = signedIn
    ? [
        [frameCommands.setResizable, { label, value: true }],
        [frameCommands.setMaximizable, { label, value: true }],
      ]
    : [
        ...leaveFullscreen,
        [frameCommands.unmaximize, { label }],
        [frameCommands.setResizable, { label, value: false }],
        [frameCommands.setMaximizable, { label, value: false }],
      ];
  for (const [cmd, args] of steps) {
    await invoke(cmd, args).catch((error: unknown) => warn(`[TitleBar] ${cmd} failed:`, error));
  }
}

// A second press within this long of the one before toggles maximize.
export const doublePressMs = 500;

export type PressAction = "drag" | "toggle-maximize";

// For each left press on the bar: a drag, or, where maximizing is allowed, a toggle of
// maximize when it follows the press before within doublePressMs. A press that
// toggled does not count as the first of another pair.
export function createPressTracker(now: () => number): (canMaximize: boolean) => PressAction {
  let last: number | null = null;
  return (canMaximize) => {
    const at = now();
    if (canMaximize && last !== null && at - last <= doublePressMs) {
      last = null;
      return "toggle-maximize";
    }
    last = at;
    return "drag";
  };
}

// Elements a press on which is theirs and never moves the window.
export const noDragAttribute = "data-no-drag";

export function startsDrag(target: EventTarget | null, bar: Element): boolean {
  if (!(target instanceof Element) || !bar.contains(target)) return false;
  return target.closest(`[${noDragAttribute}]`) === null;
}

// The edges and corners the grips resize from, as start_resize_dragging names them.
export const gripEdges = [
  "North",
  "NorthEast",
  "East",
  "SouthEast",
  "South",
  "SouthWest",
  "West",
  "NorthWest",
] as const;
export type GripEdge = (typeof gripEdges)[number];
