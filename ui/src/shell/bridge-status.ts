// What the shell page says about the link to the back end.
import type { Readiness } from "../bridge";

export function readinessText(readiness: Readiness): string {
  switch (readiness) {
    case "ready":
      return "Connected";
    case "connecting":
      return "Connecting…";
    case "closed":
      return "Disconnected";
    case "unavailable":
      return "No desktop back end";
  }
}
