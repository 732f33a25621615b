// The page's own window. Its label comes from the back end; every operation is an invoke
// of a window command that names the window by that label, so the back end can check the
// caller's grants and find the window in its registry.
import type { WindowLabel } from "./types";

export const windowCommands = {
  show: "plugin:window|show",
  hide: "plugin:window|hide",
  setFocus: "plugin:window|set_focus",
  setSize: "plugin:window|set_size",
  setPosition: "plugin:window|set_position",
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

export interface AppWindow {
  readonly label: WindowLabel;
  show(): Promise<void>;
  hide(): Promise<void>;
  setFocus(): Promise<void>;
  setSize(size: LogicalSize): Promise<void>;
  setPosition(position: LogicalPosition): Promise<void>;
}

type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

export function windowHandle(label: WindowLabel, invoke: Invoke): AppWindow {
  const run = async (cmd: string, extra: Record<string, unknown> = {}): Promise<void> => {
    await invoke(cmd, { label, ...extra });
  };
  return {
    label,
    show: () => run(windowCommands.show),
    hide: () => run(windowCommands.hide),
    setFocus: () => run(windowCommands.setFocus),
    setSize: ({ width, height }) => run(windowCommands.setSize, { width, height }),
    setPosition: ({ x, y }) => run(windowCommands.setPosition, { x, y }),
  };
}
