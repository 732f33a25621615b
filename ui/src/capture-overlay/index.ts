// The screen-area selection overlay of the "capture-overlay-N" windows.
export { CaptureOverlay } from "./CaptureOverlay";
