// The mouse wheel over a terminal. On the terminal's normal screen,
// with no program asking for mouse reports, the wheel scrolls the scrollback by a number of
// lines that grows with the wheel's travel: three lines per 120 units (one notch of a
// classic wheel), at least one. Full-screen programs (the alternate screen) and programs
// that track the mouse get the event instead, evened out to 50 px so every notch reaches
// them as one step whatever the device reports.

export const linesPerNotch = 3;
export const notchDelta = 120;
export const passedWheelPx = 50;
// Browsers report some wheels in lines; one line counts as a third of a notch.
const pxPerLine = notchDelta / linesPerNotch;

export interface WheelInput {
  deltaY: number;
  // 0 pixels, 1 lines, 2 pages (WheelEvent.deltaMode).
  deltaMode: number;
}

export interface ScreenMode {
  alternate: boolean;
  mouseTracking: boolean;
}

export type WheelAction =
  | { kind: "none" }
  // Positive: down, towards the newest output.
  | { kind: "scroll"; lines: number }
  | { kind: "pass"; deltaY: number };

export function wheelLines(delta: number): number {
  return Math.max(1, Math.round((Math.abs(delta) / notchDelta) * linesPerNotch));
}

function pixels(input: WheelInput, rows: number): number {
  if (input.deltaMode === 1) return input.deltaY * pxPerLine;
  if (input.deltaMode === 2) return input.deltaY * rows * pxPerLine;
  return input.deltaY;
}

export function wheelAction(input: WheelInput, screen: ScreenMode, rows: number): WheelAction {
  const delta = pixels(input, rows);
  if (delta === 0 || !Number.isFinite(delta)) return { kind: "none" };
  if (screen.alternate || screen.mouseTracking) return { kind: "pass", deltaY: Math.sign(delta) * passedWheelPx };
  return { kind: "scroll", lines: Math.sign(delta) * wheelLines(delta) };
}
