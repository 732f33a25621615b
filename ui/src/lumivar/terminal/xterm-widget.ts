// The real terminal widget: xterm.js with the fit add-on, Unicode 11 character widths and,
// where the web view offers WebGL, the GPU renderer. Without WebGL (or after the GPU
// context is lost) xterm's own DOM renderer draws instead. Loaded on demand, so the
// widget's code and styles stay out of the start-up bundle.
import { FitAddon } from "@xterm/addon-fit";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { WebglAddon } from "@xterm/addon-webgl";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import type { TermWidget } from "./widget";

export const terminalOptions = {
  fontSize: 12.5,
  fontFamily: "'Cascadia Mono', Consolas, 'SF Mono', Menlo, monospace",
  lineHeight: 1.2,
  cursorBlink: true,
  cursorStyle: "bar",
  cursorInactiveStyle: "outline",
  scrollback: 5000,
  // The Unicode 11 width tables are a proposed interface of xterm.js.
  allowProposedApi: true,
  theme: { background: "#0a0a0c", cursor: "#d9ee50" },
} as const;

function loadGpuRenderer(term: Terminal): void {
  try {
    const gpu = new WebglAddon();
    gpu.onContextLoss(() => gpu.dispose());
    term.loadAddon(gpu);
  } catch (error) {
    console.info("[Lumivar] no WebGL for the terminal; using the DOM renderer", error);
  }
}

export function createXtermWidget(): TermWidget {
  const term = new Terminal({ ...terminalOptions, theme: { ...terminalOptions.theme } });
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = "11";
  let disposed = false;
  return {
    open(host) {
      term.open(host);
      loadGpuRenderer(term);
    },
    write: (data, done) => term.write(data, done),
    onData: (handler) => void term.onData(handler),
    fit() {
      const size = fit.proposeDimensions();
      if (size === undefined || !Number.isFinite(size.rows) || !Number.isFinite(size.cols)) return undefined;
      if (size.rows < 1 || size.cols < 1) return undefined;
      if (size.rows !== term.rows || size.cols !== term.cols) {
        term.resize(size.cols, size.rows);
        // The GPU renderer's canvas is emptied by the resize, and the web view may show
        // the emptied canvas until something is drawn again: the whole grid is drawn
        // once more on the next frame.
        requestAnimationFrame(() => {
          if (!disposed) term.refresh(0, term.rows - 1);
        });
      }
      return { rows: term.rows, cols: term.cols };
    },
    size: () => ({ rows: term.rows, cols: term.cols }),
    hasSelection: () => term.hasSelection(),
    selection: () => term.getSelection(),
    clearSelection: () => term.clearSelection(),
    paste: (text) => term.paste(text),
    scrollLines: (lines) => term.scrollLines(lines),
    scrollToBottom: () => term.scrollToBottom(),
    screen: () => ({
      alternate: term.buffer.active.type === "alternate",
      mouseTracking: term.modes.mouseTrackingMode !== "none",
    }),
    onKey: (handler) => term.attachCustomKeyEventHandler(handler),
    focus: () => term.focus(),
    dispose: () => {
      disposed = true;
      term.dispose();
    },
  };
}
