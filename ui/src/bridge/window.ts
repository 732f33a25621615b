// The page's own window. Its label comes from the back end; every operation is an invoke
// of a window command that names the window by that label, so the back end can check the
// caller's grants and find the window in its registry. Its moves and resizes arrive as
// events to this page.
import type { WindowLabel } from "./types";

export const windowCommands = {
  show: "plugin:window|show",
  hide: "plugin:window|hide",
  setFocus: "plugin:window|set_focus",
  setSize: "plugin:window|set_size",
  setPosition: "plugin:window|set_position",
  startDragging: "plugin:window|start_dragging",
  outerPosition: "plugin:window|outer_position",
  outerSize: "plugin:window|outer_size",
  innerSize: "plugin:window|inner_size",
  scaleFactor: "plugin:window|scale_factor",
  availableMonitors: "plugin:window|available_monitors",
} as const;

export const windowEvents = {
  moved: "window:moved",
  resized: "window:resized",
} as const;

// Logical (scale-independent) pixels.
export interface LogicalSize {
  width: number;
  height: number;
}

export interface LogicalPosition {
  x: number;
  y: number;
}

// Device pixels, as the back end reads windows and monitors.
export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface MonitorInfo {
  name: string;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

export interface AppWindow {
  readonly label: WindowLabel;
  show(): Promise<void>;
  hide(): Promise<void>;
  setFocus(): Promise<void>;
  setSize(size: LogicalSize): Promise<void>;
  setPosition(position: LogicalPosition): Promise<void>;
  // Hands the window to the window manager, which moves it with the pointer while the
  // primary button stays down.
  startDragging(): Promise<void>;
  outerPosition(): Promise<PhysicalPosition>;
  outerSize(): Promise<PhysicalSize>;
  innerSize(): Promise<PhysicalSize>;
  scaleFactor(): Promise<number>;
  availableMonitors(): Promise<MonitorInfo[]>;
  // The window's outer position after each move; returns the removal.
  onMoved(handler: (position: PhysicalPosition) => void): () => void;
  // The window's inner size after each resize; returns the removal.
  onResized(handler: (size: PhysicalSize) => void): () => void;
}

type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
type Subscribe = (event: string, handler: (payload: unknown) => void) => () => void;

const finite = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

function positionOf(value: unknown): PhysicalPosition {
  const p = (value ?? {}) as Record<string, unknown>;
  return { x: finite(p.x), y: finite(p.y) };
}

function sizeOf(value: unknown): PhysicalSize {
  const s = (value ?? {}) as Record<string, unknown>;
  return { width: finite(s.width), height: finite(s.height) };
}

function monitorsOf(value: unknown): MonitorInfo[] {
  if (!Array.isArray(value)) return [];
  return (value as unknown[]).map((item) => {
    const m = (item ?? {}) as Record<string, unknown>;
    const area = (m.workArea ?? {}) as Record<string, unknown>;
    return {
      name: typeof m.name === "string" ? m.name : "",
      position: positionOf(m.position),
      size: sizeOf(m.size),
      workArea: { position: positionOf(area.position), size: sizeOf(area.size) },
      scaleFactor: finite(m.scaleFactor) > 0 ? finite(m.scaleFactor) : 1,
    };
  });
}

export function windowHandle(label: WindowLabel, invoke: Invoke, subscribe?: Subscribe): AppWindow {
  const run = async (cmd: string, extra: Record<string, unknown> = {}): Promise<void> => {
    await invoke(cmd, { label, ...extra });
  };
  const read = (cmd: string) => invoke(cmd, { label });
  const on = (event: string, handler: (payload: unknown) => void) => (subscribe ? subscribe(event, handler) : () => {});
  return {
    label,
    show: () => run(windowCommands.show),
    hide: () => run(windowCommands.hide),
    setFocus: () => run(windowCommands.setFocus),
    setSize: ({ width, height }) => run(windowCommands.setSize, { width, height }),
    setPosition: ({ x, y }) => run(windowCommands.setPosition, { x, y }),
    startDragging: () => run(windowCommands.startDragging),
    outerPosition: () => read(windowCommands.outerPosition).then(positionOf),
    outerSize: () => read(windowCommands.outerSize).then(sizeOf),
    innerSize: () => read(windowCommands.innerSize).then(sizeOf),
    scaleFactor: () => read(windowCommands.scaleFactor).then((s) => (finite(s) > 0 ? finite(s) : 1)),
    availableMonitors: () => invoke(windowCommands.availableMonitors, {}).then(monitorsOf),
    onMoved: (handler) => on(windowEvents.moved, (payload) => handler(positionOf(payload))),
    onResized: (handler) => on(windowEvents.resized, (payload) => handler(sizeOf(payload))),
  };
}
