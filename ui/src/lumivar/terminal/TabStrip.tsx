// The strip of terminal tabs: select with a click, close with the cross, drag along the
// strip to reorder (after 6 px of movement), scroll sideways with the wheel. The selected
// tab is kept in view; tabs whose program ended are faded; a dot marks a tab in which an
// agent program runs, named in its tooltip.
import { useEffect, useRef, useState } from "react";
import type { TerminalController, TerminalState } from "./controller";
import type { Slot } from "./reorder";
import { TabDrag } from "./reorder";
import { tabTitle } from "./titles";
import { connectorNames } from "./types";
import { stripScroll } from "./wheel";

export function TabStrip({ terminal, state }: { terminal: TerminalController; state: TerminalState }) {
  const strip = useRef<HTMLDivElement>(null);
  const drag = useRef<TabDrag | null>(null);
  // A click that ends a drag does not select.
  const dragged = useRef(false);
  const [dropBefore, setDropBefore] = useState<{ id: string; before: string | null } | null>(null);

  useEffect(() => {
    const box = strip.current;
    if (box === null) return;
    const wheel = (event: WheelEvent) => {
      const by = stripScroll(event.deltaX, event.deltaY);
      if (by === 0) return;
      event.preventDefault();
      box.scrollLeft += by;
    };
    box.addEventListener("wheel", wheel, { passive: false });
    return () => box.removeEventListener("wheel", wheel);
  }, []);

  useEffect(() => {
    if (state.selected === null) return;
    const tab = strip.current?.querySelector<HTMLElement>(`[data-tab="${CSS.escape(state.selected)}"]`);
    tab?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [state.selected, state.tabs.length]);

  const slots = (): Slot[] =>
    [...(strip.current?.querySelectorAll<HTMLElement>("[data-tab]") ?? [])].map((el) => {
      const box = el.getBoundingClientRect();
      return { id: el.dataset.tab ?? "", left: box.left, width: box.width };
    });

  return (
    <div ref={strip} className="bv-term__strip" role="tablist" aria-label="Terminal tabs">
      {state.tabs.map((tab) => {
        const title = tabTitle(tab);
        const agent = state.running[tab.id];
        const classes = ["bv-term__tab"];
        if (tab.exited) classes.push("bv-term__tab--ended");
        if (dropBefore?.before === tab.id && dropBefore.id !== tab.id) classes.push("bv-term__tab--drop");
        if (dropBefore?.id === tab.id) classes.push("bv-term__tab--dragged");
        return (
          <div
            key={tab.id}
            className={classes.join(" ")}
            data-tab={tab.id}
            onPointerDown={(event) => {
              if (event.button !== 0 || (event.target as HTMLElement).closest(".bv-term__close") !== null) return;
              drag.current = new TabDrag(tab.id, event.clientX);
              dragged.current = false;
              event.currentTarget.setPointerCapture?.(event.pointerId);
            }}
            onPointerMove={(event) => {
              const moving = drag.current;
              if (moving === null) return;
              const at = moving.move(event.clientX, slots());
              if (at !== undefined) setDropBefore({ id: moving.id, before: at.before });
            }}
            onPointerUp={() => {
              const moving = drag.current;
              drag.current = null;
              setDropBefore(null);
              if (moving === null) return;
              const order = moving.finish(state.tabs.map((t) => t.id));
              if (order === undefined) return;
              dragged.current = true;
              terminal.reorder(order);
            }}
            onPointerCancel={() => {
              drag.current = null;
              setDropBefore(null);
            }}
          >
            <button
              type="button"
              role="tab"
              className="bv-term__tab-title"
              aria-selected={tab.id === state.selected}
              title={title}
              onClick={() => {
                if (dragged.current) {
                  dragged.current = false;
                  return;
                }
                terminal.select(tab.id);
              }}
            >
              {agent != null && <span className="bv-term__agent" title={connectorNames[agent]} />}
              <span className="bv-term__tab-text">{title}</span>
            </button>
            <button
              type="button"
              className="bv-term__close"
              title="Close tab"
              aria-label="Close tab"
              onClick={() => void terminal.close(tab.id)}
            >
              <span aria-hidden="true">×</span>
            </button>
          </div>
        );
      })}
    </div>
  );
}
