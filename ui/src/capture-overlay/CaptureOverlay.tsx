// The page of a "capture-overlay-N" window: the monitor dimmed, a crosshair in place of the
// system cursor once the pointer moves, the rectangle being drawn, and a banner that says
// how to select or cancel. Escape is caught before any other handler. The logic is
// AreaSelection's; this view feeds it the mouse and the keyboard.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import type { MouseEvent as ReactMouseEvent } from "react";
import { useShell } from "../shell/ShellContext";
import { AreaSelection } from "./selection";
import "./capture-overlay.css";

const pointOf = (event: ReactMouseEvent) => ({ x: event.clientX, y: event.clientY });

export function CaptureOverlay({ monitorIndex }: { monitorIndex: number }) {
  const shell = useShell();
  const selection = useMemo(
    () =>
      new AreaSelection({
        monitorIndex,
        invoke: (cmd, args) => shell.invoke(cmd, args),
        devicePixelRatio: () => window.devicePixelRatio,
        log: (line, detail) => console.error(line, detail),
      }),
    [shell, monitorIndex],
  );
  const view = useSyncExternalStore(selection.subscribe, selection.getSnapshot);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      selection.cancel();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [selection]);

  const { pointer, selection: rect } = view;
  return (
    <div
      className="bv-capture-overlay"
      data-window-tree="capture-overlay"
      data-monitor-index={monitorIndex}
      onMouseDown={(event) => {
        if (event.button === 0) selection.press(pointOf(event));
      }}
      onMouseMove={(event) => selection.move(pointOf(event))}
      onMouseUp={(event) => {
        if (event.button === 0) void selection.release(pointOf(event));
      }}
    >
      {pointer !== null && (
        <>
          <div className="bv-capture-overlay__line bv-capture-overlay__line--h" style={{ top: pointer.y }} />
          <div className="bv-capture-overlay__line bv-capture-overlay__line--v" style={{ left: pointer.x }} />
        </>
      )}
      {rect !== null && (
        <div
          className="bv-capture-overlay__selection"
          data-testid="capture-selection"
          style={{ left: rect.x, top: rect.y, width: rect.width, height: rect.height }}
        />
      )}
      <div
        className="bv-capture-overlay__banner"
        role="dialog"
        aria-label="Screen Capture"
        onMouseDown={(event) => event.stopPropagation()}
        onMouseUp={(event) => event.stopPropagation()}
      >
        <strong className="bv-capture-overlay__title">Screen Capture:</strong>
        <span className="bv-capture-overlay__hint">Click and drag to select area · Press ESC to cancel</span>
        <button type="button" className="bv-capture-overlay__cancel" onClick={() => selection.cancel()}>
          Cancel (ESC)
        </button>
      </div>
    </div>
  );
}
