// What a window renders, read from its label. The back end names the windows; the label
// is the only thing the page knows about which window it is.

export type WindowKind =
  | { kind: "main" }
  | { kind: "summary" }
  | { kind: "dashboard" }
  | { kind: "meeting-banner" }
  | { kind: "mcp-notice" }
  | { kind: "capture-overlay"; monitorIndex: number }
  | { kind: "other"; label: string };

const overlayPrefix = "capture-overlay-";

export function windowKind(label: string): WindowKind {
  if (label.startsWith(overlayPrefix)) {
    const digits = /^[0-9]+/.exec(label.slice(overlayPrefix.length));
    const monitorIndex = digits === null ? 0 : Number.parseInt(digits[0], 10);
    return { kind: "capture-overlay", monitorIndex: Number.isSafeInteger(monitorIndex) ? monitorIndex : 0 };
  }
  switch (label) {
    case "main":
    case "summary":
    case "dashboard":
    case "meeting-banner":
    case "mcp-notice":
      return { kind: label };
    default:
      return { kind: "other", label };
  }
}

// Windows that carry the sign-in gate and the application state.
export const isFullWindow = (kind: WindowKind): boolean =>
  kind.kind !== "meeting-banner" && kind.kind !== "mcp-notice" && kind.kind !== "capture-overlay";
