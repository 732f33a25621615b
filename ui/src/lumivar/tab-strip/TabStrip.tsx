// A strip of tabs for a Lumivar section: select with a click, close with the cross, drag
// along the strip to reorder (after 6 px of movement). The selected tab is kept in view.
// Sections differ in small things, chosen by props: whether the wheel scrolls the strip
// sideways, whether a middle click closes a tab, and what each tab shows before its title.
import type { ReactNode } from "react";
import { useEffect, useRef, useState } from "react";
import type { Slot } from "./reorder";
import { TabDrag } from "./reorder";
import { stripScroll } from "./wheel";

export interface StripTab {
  id: string;
  // Shown on the tab and as its tooltip, since the strip cuts long ones.
  title: string;
  // A mark before the title, such as a dot for a running program.
  mark?: ReactNode;
  // Extra classes on the tab's box, for a section's own looks.
  className?: string;
}

export interface TabStripProps {
  // The strip's accessible name.
  label: string;
  tabs: readonly StripTab[];
  selected: string | null;
  onSelect: (id: string) => void;
  onClose: (id: string) => void;
  onReorder: (order: string[]) => void;
  wheelScrolls?: boolean;
  middleClickCloses?: boolean;
}

export function TabStrip(props: TabStripProps) {
  const {
    label,
    tabs,
    selected,
    onSelect,
    onClose,
    onReorder,
    wheelScrolls = false,
    middleClickCloses = false,
  } = props;
  const strip = useRef<HTMLDivElement>(null);
  const drag = useRef<TabDrag | null>(null);
  // A click that ends a drag does not select.
  const dragged = useRef(false);
  const [dropBefore, setDropBefore] = useState<{ id: string; before: string | null } | null>(null);

  useEffect(() => {
    const box = strip.current;
    if (box === null || !wheelScrolls) return;
    const wheel = (event: WheelEvent) => {
      const by = stripScroll(event.deltaX, event.deltaY);
      if (by === 0) return;
      event.preventDefault();
      box.scrollLeft += by;
    };
    box.addEventListener("wheel", wheel, { passive: false });
    return () => box.removeEventListener("wheel", wheel);
  }, [wheelScrolls]);

  useEffect(() => {
    if (selected === null) return;
    const tab = strip.current?.querySelector<HTMLElement>(`[data-tab="${CSS.escape(selected)}"]`);
    tab?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [selected, tabs.length]);

  const slots = (): Slot[] =>
    [...(strip.current?.querySelectorAll<HTMLElement>("[data-tab]") ?? [])].map((el) => {
      const box = el.getBoundingClientRect();
      return { id: el.dataset.tab ?? "", left: box.left, width: box.width };
    });

  const endDrag = () => {
    const moving = drag.current;
    drag.current = null;
    setDropBefore(null);
    return moving;
  };

  return (
    <div ref={strip} className="bv-tabbed__strip" role="tablist" aria-label={label}>
      {tabs.map((tab) => {
        const classes = ["bv-tabbed__tab"];
        if (tab.className !== undefined) classes.push(tab.className);
        if (dropBefore?.before === tab.id && dropBefore.id !== tab.id) classes.push("bv-tabbed__tab--drop");
        if (dropBefore?.id === tab.id) classes.push("bv-tabbed__tab--dragged");
        return (
          <div
            key={tab.id}
            className={classes.join(" ")}
            data-tab={tab.id}
            onPointerDown={(event) => {
              if (event.button !== 0 || (event.target as HTMLElement).closest(".bv-tabbed__close") !== null) return;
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
              const order = endDrag()?.finish(tabs.map((t) => t.id));
              if (order === undefined) return;
              dragged.current = true;
              onReorder(order);
            }}
            onPointerCancel={endDrag}
            // A middle press would start the page's auto-scroll; its click closes the tab.
            onMouseDown={(event) => {
              if (middleClickCloses && event.button === 1) event.preventDefault();
            }}
            onAuxClick={(event) => {
              if (!middleClickCloses || event.button !== 1) return;
              event.preventDefault();
              onClose(tab.id);
            }}
          >
            <button
              type="button"
              role="tab"
              className="bv-tabbed__title"
              aria-selected={tab.id === selected}
              title={tab.title}
              onClick={() => {
                if (dragged.current) {
                  dragged.current = false;
                  return;
                }
                onSelect(tab.id);
              }}
            >
              {tab.mark}
              <span className="bv-tabbed__text">{tab.title}</span>
            </button>
            <button
              type="button"
              className="bv-tabbed__close"
              title="Close tab"
              aria-label="Close tab"
              onClick={() => onClose(tab.id)}
            >
              <span aria-hidden="true">×</span>
            </button>
          </div>
        );
      })}
    </div>
  );
}
