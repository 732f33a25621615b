// The parts of the summary window's title bar that stand in for a window frame: the
// background behind the page, what signing in allows, the drag and double press on
// the bar, the window buttons and the resize grips along the window's edges.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { MouseEvent as ReactMouseEvent } from "react";
import { isMac } from "../permissions/gate";
import { LineIcon } from "../shell/LineIcon";
import { useShell } from "../shell/ShellContext";
import { useTheme } from "../shell/ThemeProvider";
import type { GripEdge } from "./window-frame";
import {
  applySignIn,
  createPressTracker,
  cssColor,
  frameCommands,
  gripEdges,
  noDragAttribute,
  startsDrag,
  windowColors,
} from "./window-frame";

const warn = (line: string, error: unknown) => console.warn(line, error);

// Spread on an element whose presses are its own (see startsDrag).
export const noDrag = { [noDragAttribute]: "" };

// Sends a window command for this window; failures are logged.
function useFrameCommand() {
  const shell = useShell();
  return useCallback(
    (cmd: string, extra: Record<string, unknown> = {}) => {
      if (!shell.desktop) return;
      shell
        .invoke(cmd, { label: shell.label, ...extra })
        .catch((error: unknown) => warn(`[TitleBar] ${cmd} failed:`, error));
    },
    [shell],
  );
}

// The window and its webview take the theme's background, and so does the page's root.
export function useWindowBackground() {
  const { resolved } = useTheme();
  const send = useFrameCommand();
  useEffect(() => {
    const colour = windowColors[resolved];
    const root = document.documentElement;
    root.style.setProperty("background-color", cssColor(colour));
    send(frameCommands.setBackground, { value: colour });
    return () => {
      root.style.removeProperty("background-color");
    };
  }, [resolved, send]);
}

// Resizing and maximizing follow sign-in once it is known.
export function useSignInFrame(signedIn: boolean, loading: boolean) {
  const shell = useShell();
  useEffect(() => {
    if (!shell.desktop || (loading && !signedIn)) return;
    void applySignIn((cmd, args) => shell.invoke(cmd, args), shell.label, shell.platform, signedIn, warn);
  }, [shell, signedIn, loading]);
}

const now = () => Date.now();

// The bar's own presses: a left press outside the no-drag elements moves the window;
// signed in, a second one soon after toggles maximize.
export function useBarPress(signedIn: boolean) {
  const send = useFrameCommand();
  const press = useMemo(() => createPressTracker(now), []);
  return useCallback(
    (event: ReactMouseEvent<HTMLElement>) => {
      if (event.button !== 0 || !startsDrag(event.target, event.currentTarget)) return;
      event.preventDefault();
      send(press(signedIn) === "toggle-maximize" ? frameCommands.toggleMaximize : frameCommands.startDragging);
    },
    [press, send, signedIn],
  );
}

// Whether the window is maximized now, asked again whenever it changes size.
function useMaximized(): boolean {
  const shell = useShell();
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!shell.desktop) return;
    let current = true;
    const ask = () => {
      shell
        .invoke<unknown>(frameCommands.isMaximized, { label: shell.label })
        .then((answer) => {
          if (current) setMaximized(answer === true);
        })
        .catch(() => {});
    };
    ask();
    window.addEventListener("resize", ask);
    return () => {
      current = false;
      window.removeEventListener("resize", ask);
    };
  }, [shell]);
  return maximized;
}

// Minimize, maximize (signed in) and close, where the system draws no buttons of its
// own in the window (everywhere but macOS). Closing hides the window, as the system's
// close request does.
export function WindowButtons({ signedIn }: { signedIn: boolean }) {
  const { platform } = useShell();
  const send = useFrameCommand();
  const maximized = useMaximized();
  if (isMac(platform)) return null;
  return (
    <div className="bv-tb-winbtns" {...noDrag}>
      <button
        type="button"
        className="bv-tb-winbtn"
        aria-label="Minimize window"
        onClick={() => send(frameCommands.minimize)}
      >
        <LineIcon size={14}>
          <path d="M5 12h14" />
        </LineIcon>
      </button>
      {signedIn && (
        <button
          type="button"
          className="bv-tb-winbtn"
          aria-label={maximized ? "Restore window" : "Maximize window"}
          onClick={() => send(frameCommands.toggleMaximize)}
        >
          <LineIcon size={14}>
            {maximized ? <path d="M8 8h10v10H8zM6 16V6h10" /> : <rect x="5" y="5" width="14" height="14" rx="1" />}
          </LineIcon>
        </button>
      )}
      <button
        type="button"
        className="bv-tb-winbtn bv-tb-winbtn--close"
        aria-label="Close window"
        onClick={() => send(frameCommands.hide)}
      >
        <LineIcon size={14}>
          <path d="M6 6l12 12M18 6L6 18" />
        </LineIcon>
      </button>
    </div>
  );
}

const gripClass = (edge: GripEdge) => `bv-tb-grip bv-tb-grip--${edge.toLowerCase()}`;

// Thin handles along the window's edges and corners that resize it, signed in and
// where the system draws no frame the page can resize by.
export function ResizeGrips({ signedIn }: { signedIn: boolean }) {
  const { platform } = useShell();
  const send = useFrameCommand();
  if (!signedIn || isMac(platform)) return null;
  return (
    <>
      {gripEdges.map((edge) => (
        <div
          key={edge}
          className={gripClass(edge)}
          data-edge={edge}
          aria-hidden="true"
          onMouseDown={(event) => {
            if (event.button !== 0) return;
            event.preventDefault();
            send(frameCommands.startResizeDragging, { value: edge });
          }}
        />
      ))}
    </>
  );
}
