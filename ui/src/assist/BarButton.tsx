// A button of the assist bar: a press that moves far enough drags the window instead of
// clicking, and hovering shows the bar's own tooltip. Presses are mouse events: after the
// window manager moved the window the engine never saw that button's release, and until it
// does it reports the next press as a pointer move, never as a pointer down.
import { useId, useRef, useSyncExternalStore, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { ClickOrDrag, dragThresholdPx } from "./drag";
import { tipSide, type TipSide } from "./tooltips";
import { useAssistWindow, useDocked } from "./window-hooks";

// The bar's tooltip for the control `anchor`, drawn over the whole page (an element drawn
// inside the bar would be cut to the bar's own layer by the engine's compositing).
export function BarTip({
  id,
  text,
  anchor,
  side = "below",
}: {
  id: string;
  text: string;
  anchor: RefObject<Element | null>;
  side?: TipSide;
}) {
  const bar = useAssistWindow();
  const docked = useDocked();
  const open = useSyncExternalStore(
    (listener) => bar.tips.subscribe(listener),
    () => bar.tips.open === id,
  );
  const box = open ? anchor.current?.getBoundingClientRect() : undefined;
  if (box === undefined) return null;
  const shown = tipSide(side, docked);
  const style = { left: box.left + box.width / 2, top: shown === "below" ? box.bottom : box.top };
  return createPortal(
    <span role="tooltip" id={id} className={`bv-bar-tip bv-bar-tip--${shown}`} style={style}>
      {text}
    </span>,
    document.body,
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
  const control = useRef<HTMLSpanElement>(null);
  return (
    <span
      ref={control}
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
        onMouseDown={(event) => {
          if (event.button === 0) tracker.down(event.clientX, event.clientY);
        }}
        onMouseMove={(event) => {
          if (tracker.move(event.clientX, event.clientY, event.buttons)) bar.tips.closeAll();
        }}
        onMouseUp={() => tracker.up()}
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
      <BarTip id={tipId} text={props.tip} anchor={control} />
    </span>
  );
}
