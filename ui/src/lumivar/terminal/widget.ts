// The terminal emulator widget as the terminal view uses it. The real one (xterm-widget.ts)
// draws on a canvas and is loaded on demand; tests put a fake in its place.

export interface TermSize {
  rows: number;
  cols: number;
}

export interface TermWidget {
  // Puts the widget into `host`, which must be in the page and have a size.
  open: (host: HTMLElement) => void;
  // `done` runs once the widget has taken the data in.
  write: (data: string, done?: () => void) => void;
  // What the user typed (or pasted), encoded as the terminal sends it.
  onData: (handler: (data: string) => void) => void;
  // Fits the grid to the host and answers the new size (undefined while the host has none).
  fit: () => TermSize | undefined;
  size: () => TermSize;
  hasSelection: () => boolean;
  selection: () => string;
  clearSelection: () => void;
  // Types text as a paste, in paste brackets when the program asked for them.
  paste: (text: string) => void;
  scrollLines: (lines: number) => void;
  scrollToBottom: () => void;
  // The alternate screen is shown; the program asked for mouse reports.
  screen: () => { alternate: boolean; mouseTracking: boolean };
  // Runs before the widget handles a key; false keeps the widget from handling it.
  onKey: (handler: (event: KeyboardEvent) => boolean) => void;
  focus: () => void;
  dispose: () => void;
}

export type WidgetFactory = () => Promise<TermWidget>;
