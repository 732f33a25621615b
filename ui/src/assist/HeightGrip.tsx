// The grip at the bottom of the open panel during a meeting: dragging it sets the panel's
// height.
import { useMemo, useRef, type MouseEvent } from "react";
import { useShell } from "../shell/ShellContext";
import { BarTip } from "./BarButton";
import { HeightGrip as Grip, gripLabel } from "./height-grip";
import { expandedHeightKey } from "./panel-size";
import { useAssistWindow } from "./window-hooks";

export function HeightGrip() {
  const shell = useShell();
  const bar = useAssistWindow();
  const element = useRef<HTMLDivElement>(null);
  const grip = useMemo(
    () =>
      new Grip({
        stored: () => shell.store.get(expandedHeightKey),
        store: (key, value) => shell.store.set(key, value),
        setHeight: (height) => shell.invoke("set_window_height", { window: shell.label, height }),
        requestFrame: (callback) => requestAnimationFrame(callback),
        cancelFrame: (frame) => cancelAnimationFrame(frame as number),
        log: bar.log,
      }),
    [shell, bar],
  );
  // The drag follows the mouse over the whole window (the press holds the pointer there).
  const press = (event: MouseEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    bar.tips.closeAll();
    grip.press(event.clientY);
    const move = (moved: globalThis.MouseEvent) => grip.move(moved.clientY);
    const end = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", end);
      window.removeEventListener("blur", end);
      const height = grip.release();
      if (height !== undefined) bar.sizer.noteHeight(height);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", end);
    window.addEventListener("blur", end);
  };
  return (
    <div
      ref={element}
      className="bv-height-grip"
      role="separator"
      aria-orientation="horizontal"
      aria-label={gripLabel}
      data-assist-hit=""
      data-no-drag=""
      onPointerEnter={() => bar.tips.hover("height-grip")}
      onPointerLeave={() => bar.tips.leave("height-grip")}
      onMouseDown={press}
    >
      <span className="bv-height-grip__handle" aria-hidden="true" />
      <BarTip id="height-grip" text={gripLabel} side="above" anchor={element} />
    </div>
  );
}
