// How the assist bar's screen drives its window: the interactive areas for click-through
// while the screen is shown, and the window's height following whether the panel under
// the bar is wanted.
import { useEffect } from "react";
import type { Shell } from "../shell/shell";
import { useShell } from "../shell/ShellContext";
import { watchHitShapes } from "./hit-shapes";
import { PanelSizer, collapsedHeight, expandedHeight, expandedHeightKey, panelMaxEvent } from "./panel-size";

// A panel no longer wanted closes this long after the change, so that a quick change back
// does not resize the window twice.
export const autoCloseMs = 250;
const panelMaxVariable = "--bv-panel-max";

const sizers = new WeakMap<Shell, PanelSizer>();

function sizerOf(shell: Shell): PanelSizer {
  let sizer = sizers.get(shell);
  if (sizer === undefined) {
    sizer = new PanelSizer({
      setHeight: (height) => shell.invoke("set_window_height", { height }),
      setPanelMax: (px) => {
        const root = document.documentElement.style;
        if (px === undefined) root.removeProperty(panelMaxVariable);
        else root.setProperty(panelMaxVariable, `${px}px`);
        window.dispatchEvent(new CustomEvent(panelMaxEvent, { detail: px ?? null }));
      },
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
      log: (line, detail) => console.warn(line, detail),
    });
    sizers.set(shell, sizer);
  }
  return sizer;
}

// The interactive areas, published while the calling screen is shown (desktop only).
export function useHitShapes(): void {
  const shell = useShell();
  useEffect(() => {
    if (!shell.desktop) return;
    return watchHitShapes({
      invoke: (cmd, args) => shell.invoke(cmd, args),
      log: (line, detail) => console.warn(line, detail),
    });
  }, [shell]);
}

// Checks after opening for a grow the window system lost.
export const regrowChecksMs = [400, 1200, 2500];
const maxResizeRegrows = 3;
// After closing, checks for a shrink the window system lost.
const shrinkRecheckMs = 1000;
const maxShrinkRechecks = 20;
const resizeRegrowWindowMs = 2000;

// The window is tall while the panel is wanted and collapsed to the bar otherwise. A grow
// or shrink that did not happen is asked for again, and so is a grow undone by showing the
// window again or by another resize to the bar's size.
export function usePanelHeight(open: boolean): void {
  const shell = useShell();
  useEffect(() => {
    if (!shell.desktop) return;
    const sizer = sizerOf(shell);
    const collapsed = collapsedHeight(shell.platform === "macos");
    if (!open) {
      const timer = setTimeout(() => void sizer.resize(collapsed), autoCloseMs);
      // A window manager busy with another window (the summary window showing at a
      // meeting's end) may drop the shrink; it is asked for again, once a second for a
      // while, as long as the window stays tall.
      let rechecks = 0;
      const recheck = setInterval(() => {
        if (++rechecks > maxShrinkRechecks) clearInterval(recheck);
        else if (window.innerHeight > collapsed + 100) void sizer.resize(collapsed);
      }, shrinkRecheckMs);
      return () => {
        clearTimeout(timer);
        clearInterval(recheck);
      };
    }
    const grow = () => void sizer.resize(expandedHeight(shell.store.get(expandedHeightKey)));
    const regrow = () => {
      if (window.innerHeight < collapsed + 100) grow();
    };
    grow();
    const timers = regrowChecksMs.map((ms) => setTimeout(regrow, ms));
    const stop = shell.bridge.subscribe("window-restored", grow);
    // Showing the bar from elsewhere may set the window back to the bar's size. A window
    // manager that keeps undoing the grow gets a few tries every couple of seconds, not a
    // loop of resizes.
    let tries = 0;
    let firstTry = 0;
    const resized = () => {
      if (window.innerHeight >= collapsed + 100) return;
      if (performance.now() - firstTry > resizeRegrowWindowMs) {
        firstTry = performance.now();
        tries = 0;
      }
      if (tries++ < maxResizeRegrows) grow();
    };
    window.addEventListener("resize", resized);
    return () => {
      for (const timer of timers) clearTimeout(timer);
      stop();
      window.removeEventListener("resize", resized);
    };
  }, [open, shell]);
}
