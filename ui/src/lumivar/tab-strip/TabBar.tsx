// The bar atop a tabbed Lumivar section: the tab strip, the "+" button that opens a new
// tab, and any further tools of the section after it.
import type { ReactNode } from "react";
import type { TabStripProps } from "./TabStrip";
import { TabStrip } from "./TabStrip";

export interface TabBarProps extends TabStripProps {
  // The "+" button's name and tooltip.
  newLabel: string;
  onNew: () => void;
  children?: ReactNode;
}

export function TabBar({ newLabel, onNew, children, ...strip }: TabBarProps) {
  return (
    <div className="bv-tabbed__bar">
      <TabStrip {...strip} />
      <button type="button" className="bv-tabbed__tool" title={newLabel} aria-label={newLabel} onClick={onNew}>
        <span aria-hidden="true">+</span>
      </button>
      {children}
    </div>
  );
}
