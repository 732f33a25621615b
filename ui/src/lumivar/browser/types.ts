// The in-app browser's tabs as the back end describes them, and the readers that check
// its answers: one tab (`web_open`, the "lumivar:web-changed" event), the list of tabs
// (`web_tabs`) and the front tab's id (`web_active`). A reader answers undefined (or
// skips the item) for what does not have the expected form.

export interface WebTab {
  // The tab's web view label; never changes.
  id: string;
  // The page's document title; "" until the page names itself.
  title: string;
  // The address the tab was opened with, then the page's address at every load.
  url: string;
  loading: boolean;
  // Only in the record announced when the tab has been closed.
  closed: boolean;
  // In announced records: whether the tab is the front one, whose page is shown.
  front: boolean;
}

type Fields = Record<string, unknown>;

const isObject = (value: unknown): value is Fields => typeof value === "object" && value !== null;

export function readWebTab(value: unknown): WebTab | undefined {
  if (!isObject(value)) return undefined;
  const { id, title, url, loading, closed, front } = value;
  if (typeof id !== "string" || id === "") return undefined;
  return {
    id,
    title: typeof title === "string" ? title : "",
    url: typeof url === "string" ? url : "",
    loading: loading === true,
    closed: closed === true,
    front: front === true,
  };
}

// The tabs of a `web_tabs` answer, each id once; anything but a list reads as no tabs.
export function readWebTabs(value: unknown): WebTab[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  return (value as unknown[]).flatMap((item) => {
    const tab = readWebTab(item);
    if (tab === undefined || seen.has(tab.id)) return [];
    seen.add(tab.id);
    return [tab];
  });
}

// The front tab's id of a `web_active` answer; null when there is none.
export function readActive(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}
