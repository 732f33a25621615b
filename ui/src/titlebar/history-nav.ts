// Back and forward for the summary window's title bar, which sits outside the router.
// Every history entry the page pushes (the router's own pushes included) is numbered with
// a private index kept in the entry's state, mirrored into the router's own "idx" so both
// count alike. The bar navigates by pushing an entry and announcing it with a popstate
// event, which the router follows like a move through the history.

export const indexKey = "bvNavIndex";

export interface NavState {
  pathname: string;
  search: string;
  // This entry's number; the first entry is 0.
  index: number;
  // The highest number pushed so far (entries after a newer push are gone).
  highest: number;
}

type State = Record<string, unknown>;
const asState = (value: unknown): State => (typeof value === "object" && value !== null ? (value as State) : {});

export function entryIndex(state: unknown): number {
  const { [indexKey]: own, idx } = asState(state);
  if (typeof own === "number" && Number.isInteger(own) && own >= 0) return own;
  if (typeof idx === "number" && Number.isInteger(idx) && idx >= 0) return idx;
  return 0;
}

export const numbered = (state: unknown, index: number): State => ({
  ...asState(state),
  idx: index,
  [indexKey]: index,
});

const home = new Set(["/summary", "/"]);
export const canGoBack = (s: NavState): boolean => !home.has(s.pathname) && s.index > 0;
export const canGoForward = (s: NavState): boolean => s.index < s.highest;
// Back from a meeting goes to the meetings list, whatever came before it.
export const backToList = (s: NavState): boolean => s.pathname === "/summary/chat";

type HistoryMethod = (data: unknown, unused: string, url?: string | URL | null) => void;

export interface HistoryHost {
  history: {
    state: unknown;
    pushState: HistoryMethod;
    replaceState: HistoryMethod;
    back(): void;
    forward(): void;
  };
  location: { pathname: string; search: string; hash: string };
  addEventListener(type: "popstate", listener: () => void): void;
  removeEventListener(type: "popstate", listener: () => void): void;
  dispatchEvent(event: Event): boolean;
}

export interface HistoryNav {
  // Starts numbering and following the page's history; returns the stop.
  install: () => () => void;
  getState: () => NavState;
  subscribe: (listener: () => void) => () => void;
  // Pushes `to` (a path with an optional query) unless it is where the page already is.
  navigate: (to: string) => void;
  back: () => void;
  forward: () => void;
}

export function createHistoryNav(host: HistoryHost, popstate: (state: unknown) => Event): HistoryNav {
  const listeners = new Set<() => void>();
  let highest = entryIndex(host.history.state);
  let state: NavState = read();

  function read(): NavState {
    const index = entryIndex(host.history.state);
    return { pathname: host.location.pathname, search: host.location.search, index, highest: Math.max(highest, index) };
  }

  function refresh() {
    const next = read();
    highest = next.highest;
    if (
      next.pathname === state.pathname &&
      next.search === state.search &&
      next.index === state.index &&
      next.highest === state.highest
    ) {
      return;
    }
    state = next;
    for (const listener of [...listeners]) listener();
  }

  const nav: HistoryNav = {
    install() {
      const history = host.history;
      const push = history.pushState;
      const replace = history.replaceState;
      const pushNumbered: HistoryMethod = (data, unused, url) => {
        const index = entryIndex(history.state) + 1;
        push.call(history, numbered(data, index), unused, url);
        highest = index;
        refresh();
      };
      const replaceNumbered: HistoryMethod = (data, unused, url) => {
        replace.call(history, numbered(data, entryIndex(history.state)), unused, url);
        refresh();
      };
      history.pushState = pushNumbered;
      history.replaceState = replaceNumbered;
      host.addEventListener("popstate", refresh);
      refresh();
      return () => {
        if (history.pushState === pushNumbered) history.pushState = push;
        if (history.replaceState === replaceNumbered) history.replaceState = replace;
        host.removeEventListener("popstate", refresh);
      };
    },
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    navigate(to) {
      const { pathname, search, hash } = host.location;
      if (to === `${pathname}${search}${hash}`) return;
      const key = Math.random().toString(36).slice(2, 10);
      host.history.pushState(numbered({ usr: null, key }, entryIndex(host.history.state) + 1), "", to);
      host.dispatchEvent(popstate(host.history.state));
    },
    back() {
      if (backToList(state)) nav.navigate("/summary");
      else host.history.back();
    },
    forward() {
      host.history.forward();
    },
  };
  return nav;
}
