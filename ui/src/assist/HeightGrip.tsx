// The grip at the bottom of the open panel during a meeting: dragging it sets the panel's
// height.
import { useMemo } from "react";
import { useShell } from "../shell/ShellContext";
import { BarTip } from "./BarButton";
import { HeightGrip as Grip, gripLabel } from "./height-grip";
import { expandedHeightKey } from "./panel-size";
import { useAssistWindow } from "./window-hooks";

export function HeightGrip() {
  const shell = useShell();
  const bar = useAssistWindow();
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
  const end = () => {
    const height = grip.release();
    if (height !== undefined) bar.sizer.noteHeight(height);
  };
  return (
    <div
      className="bv-height-grip"
      role="separator"
      aria-orientation="horizontal"
      aria-label={gripLabel}
      data-assist-hit=""
      data-no-drag=""
      onPointerEnter={() => bar.tips.hover("height-grip")}
      onPointerLeave={() => bar.tips.leave("height-grip")}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.currentTarget.setPointerCapture(event.pointerId);
        bar.tips.closeAll();
        grip.press(event.clientY);
      }}
      onPointerMove={(event) => grip.move(event.clientY)}
      onPointerUp={end}
      onPointerCancel={end}
      onLostPointerCapture={end}
    >
      <span className="bv-height-grip__handle" aria-hidden="true" />
      <BarTip id="height-grip" text={gripLabel} side="above" />
    </div>
  );
}
