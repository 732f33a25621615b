// Keeping the browser's tab list in the order the user arranged it while the back end
// reports changes. The back end owns the tabs; the strip only keeps its own order, which
// a drag changes here alone.
import type { WebTab } from "./types";

// The listed tabs in the order already shown: known tabs keep their place with the back
// end's fresh record, new ones follow in the back end's order, and tabs no longer listed
// are gone.
export function mergeListed(shown: readonly WebTab[], listed: readonly WebTab[]): WebTab[] {
  const fresh = new Map(listed.map((tab) => [tab.id, tab]));
  const kept = shown.flatMap((tab) => {
    const next = fresh.get(tab.id);
    if (next === undefined) return [];
    fresh.delete(tab.id);
    return [next];
  });
  return [...kept, ...fresh.values()];
}

export interface Change {
  tabs: WebTab[];
  // The tab the change reports as the front one.
  front: string | null;
  // The id of a tab the change removed.
  removed: string | null;
}

// One "lumivar:web-changed" record applied to the list: a closed tab leaves it, a known
// tab is replaced where it stands, a new tab is appended.
export function applyChange(tabs: readonly WebTab[], tab: WebTab): Change {
  const at = tabs.findIndex((t) => t.id === tab.id);
  if (tab.closed) {
    if (at < 0) return { tabs: [...tabs], front: null, removed: null };
    return { tabs: tabs.filter((t) => t.id !== tab.id), front: null, removed: tab.id };
  }
  const next = at < 0 ? [...tabs, tab] : tabs.map((t, i) => (i === at ? tab : t));
  return { tabs: next, front: tab.front ? tab.id : null, removed: null };
}

// The tab to select after the list was read: the one selected when the section was last
// left, else the back end's front tab, else the last tab.
export function firstSelection(
  tabs: readonly WebTab[],
  remembered: string | null,
  front: string | null,
): string | null {
  const known = (id: string | null) => id !== null && tabs.some((tab) => tab.id === id);
  if (known(remembered)) return remembered;
  if (known(front)) return front;
  return tabs.at(-1)?.id ?? null;
}
