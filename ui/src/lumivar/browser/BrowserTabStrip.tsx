// The strip of browser tabs: select with a click, close with the cross or a middle
// click, drag along the strip to reorder (after 6 px of movement; the order is this
// window's own). Each tab shows its title, with the title as tooltip too, since the
// strip cuts long ones.
import { useEffect, useRef, useState } from "react";
import type { Slot } from "../terminal/reorder";
import { TabDrag } from "../terminal/reorder";
import type { BrowserController, BrowserState } from "./controller";
import { shownTitle } from "./titles";

export function BrowserTabStrip({ browser, state }: { browser: BrowserController; state: BrowserState }) {
  const strip = useRef<HTMLDivElement>(null);
  const drag = useRef<TabDrag | null>(null);
  // A click that ends a drag does not select.
  const dragged = useRef(false);
  const [dropBefore, setDropBefore] = useState<{ id: string; before: string | null } | null>(null);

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
    <div ref={strip} className="bv-web__strip" role="tablist" aria-label="Browser tabs">
      {state.tabs.map((tab) => {
        const title = shownTitle(tab);
        const classes = ["bv-web__tab"];
        if (dropBefore?.before === tab.id && dropBefore.id !== tab.id) classes.push("bv-web__tab--drop");
        if (dropBefore?.id === tab.id) classes.push("bv-web__tab--dragged");
        return (
          <div
            key={tab.id}
            className={classes.join(" ")}
            data-tab={tab.id}
            onPointerDown={(event) => {
              if (event.button !== 0 || (event.target as HTMLElement).closest(".bv-web__close") !== null) return;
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
              browser.reorder(order);
            }}
            onPointerCancel={() => {
              drag.current = null;
              setDropBefore(null);
            }}
            // A middle press would start the page's auto-scroll; its click closes the tab.
            onMouseDown={(event) => {
              if (event.button === 1) event.preventDefault();
            }}
            onAuxClick={(event) => {
              if (event.button !== 1) return;
              event.preventDefault();
              void browser.close(tab.id);
            }}
          >
            <button
              type="button"
              role="tab"
              className="bv-web__tab-title"
              aria-selected={tab.id === state.selected}
              title={title}
              onClick={() => {
                if (dragged.current) {
                  dragged.current = false;
                  return;
                }
                browser.select(tab.id);
              }}
            >
              {tab.loading && <span className="bv-web__loading" aria-hidden="true" />}
              <span className="bv-web__tab-text">{title}</span>
            </button>
            <button
              type="button"
              className="bv-web__close"
              title="Close tab"
              aria-label="Close tab"
              onClick={() => void browser.close(tab.id)}
            >
              <span aria-hidden="true">×</span>
            </button>
          </div>
        );
      })}
    </div>
  );
}
