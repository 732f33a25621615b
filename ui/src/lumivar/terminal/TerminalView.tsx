// One tab's terminal: the widget in a host box, attached to the tab while the view exists.
// Hidden views stay attached (their output keeps arriving) but do not refit until shown.
import { useEffect, useRef } from "react";
import { errorText } from "../../shell/command-error";
import { TermAttachment } from "./attachment";
import type { TerminalController } from "./controller";
import { followTerminalEvent } from "./controller";
import type { TermWidget } from "./widget";

export function TerminalView({
  terminal,
  id,
  visible,
  label,
}: {
  terminal: TerminalController;
  id: string;
  visible: boolean;
  label: string;
}) {
  const host = useRef<HTMLDivElement>(null);
  const attachment = useRef<TermAttachment | null>(null);
  const widget = useRef<TermWidget | null>(null);
  const shown = useRef(visible);

  useEffect(() => {
    shown.current = visible;
    attachment.current?.setVisible(visible);
    if (visible) widget.current?.focus();
  }, [visible]);

  useEffect(() => {
    const box = host.current;
    if (box === null) return;
    const deps = terminal.deps;
    let disposed = false;
    deps.createWidget().then(
      (made) => {
        if (disposed) {
          made.dispose();
          return;
        }
        made.open(box);
        widget.current = made;
        const attached = new TermAttachment({
          invoke: deps.invoke,
          widget: made,
          id,
          platform: deps.platform,
          setTimer: deps.setTimer,
          clearTimer: deps.clearTimer,
          writeText: deps.writeText,
          showError: deps.showError,
          onEnded: () => terminal.markEnded(id),
          onOutput: (data) => terminal.output(id, data),
          log: deps.log,
        });
        attachment.current = attached;
        attached.setVisible(shown.current);
        if (shown.current) made.focus();
        void attached.start();
      },
      (error: unknown) => {
        if (!disposed) deps.showError(errorText(error) || String(error));
      },
    );
    const resized =
      typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(() => attachment.current?.hostResized());
    resized?.observe(box);
    const wheel = (event: WheelEvent) => attachment.current?.wheel(event);
    box.addEventListener("wheel", wheel, { capture: true, passive: false });
    const follow = (event: Event) => {
      if ((event as CustomEvent<unknown>).detail === id) attachment.current?.scrollToEnd();
    };
    window.addEventListener(followTerminalEvent, follow);
    return () => {
      disposed = true;
      resized?.disconnect();
      box.removeEventListener("wheel", wheel, { capture: true });
      window.removeEventListener(followTerminalEvent, follow);
      attachment.current?.dispose();
      attachment.current = null;
      widget.current?.dispose();
      widget.current = null;
    };
  }, [terminal, id]);

  return (
    <div
      ref={host}
      className="bv-term__view"
      role="group"
      aria-label={label}
      hidden={!visible}
      data-tab={id}
      onContextMenu={(event) => {
        event.preventDefault();
        attachment.current?.rightClick();
      }}
    />
  );
}
