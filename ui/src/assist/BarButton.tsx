// A button of the assist bar: a press that moves far enough drags the window instead of
// clicking, and hovering shows the bar's own tooltip.
import { useId, useRef, useSyncExternalStore, type ReactNode } from "react";
import { ClickOrDrag, dragThresholdPx } from "./drag";
import { tipSide, type TipSide } from "./tooltips";
import { useAssistWindow, useDocked } from "./window-hooks";

export function BarTip({ id, text, side = "below" }: { id: string; text: string; side?: TipSide }) {
  const bar = useAssistWindow();
  const docked = useDocked();
  const open = useSyncExternalStore(
    (listener) => bar.tips.subscribe(listener),
    () => bar.tips.open === id,
  );
  if (!open) return null;
  return (
    <span role="tooltip" id={id} className={`bv-bar-tip bv-bar-tip--${tipSide(side, docked)}`}>
      {text}
    </span>
  );
}

export function BarButton(props: {
  tip: string;
  label?: string;
  className?: string;
  disabled?: boolean;
  pressed?: boolean;
  dragThreshold?: number;
  tour?: string;
  onClick: () => void;
  children: ReactNode;
}) {
  const bar = useAssistWindow();
  const tipId = useId();
  const press = useRef<ClickOrDrag | undefined>(undefined);
  press.current ??= new ClickOrDrag(bar.drag, props.dragThreshold ?? dragThresholdPx);
  const tracker = press.current;
  return (
    <span
      className="bv-bar-control"
      onPointerEnter={() => bar.tips.hover(tipId)}
      onPointerLeave={() => bar.tips.leave(tipId)}
    >
      <button
        type="button"
        className={props.className}
        disabled={props.disabled}
        aria-pressed={props.pressed}
        aria-label={props.label}
        aria-describedby={tipId}
        data-tour={props.tour}
        onPointerDown={(event) => {
          if (event.button === 0) tracker.down(event.clientX, event.clientY);
        }}
        onPointerMove={(event) => {
          if (tracker.move(event.clientX, event.clientY, event.buttons)) bar.tips.closeAll();
        }}
        onPointerUp={() => tracker.up()}
        onClick={(event) => {
          if (!tracker.click()) {
            event.preventDefault();
            return;
          }
          bar.tips.closeAll();
          props.onClick();
        }}
      >
        {props.children}
      </button>
      <BarTip id={tipId} text={props.tip} />
    </span>
  );
}
