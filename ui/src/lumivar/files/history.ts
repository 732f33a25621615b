// Where the file browser is and where it has been: the home view or a folder, with the
// back and forward lists of a web browser.

export type FolderLocation = { kind: "folder"; path: string };
export type Location = { kind: "home" } | FolderLocation;

export const home: Location = { kind: "home" };
export const folder = (path: string): FolderLocation => ({ kind: "folder", path });

export interface History {
  back: readonly Location[];
  forward: readonly Location[];
}

export const emptyHistory: History = { back: [], forward: [] };

// Going somewhere new: the place left goes on the back list and the forward list empties.
export const visit = (history: History, left: Location): History => ({ back: [...history.back, left], forward: [] });

// Back: the last of the back list, with the current place put on the forward list.
export function goBack(history: History, current: Location): { to: Location; history: History } | undefined {
  const to = history.back.at(-1);
  if (to === undefined) return undefined;
  return { to, history: { back: history.back.slice(0, -1), forward: [...history.forward, current] } };
}

export function goForward(history: History, current: Location): { to: Location; history: History } | undefined {
  const to = history.forward.at(-1);
  if (to === undefined) return undefined;
  return { to, history: { back: [...history.back, current], forward: history.forward.slice(0, -1) } };
}
