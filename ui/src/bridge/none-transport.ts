// The transport of a page shown without a back end (a plain browser tab, the dev server):
// nothing to invoke and no events. Such a page is the main window.
import { ReadinessCell } from "./readiness";
import type { Readiness, Transport } from "./types";
import { windowLabel } from "./types";

export const noBackEndText = "not running in the desktop app";

export class NoTransport implements Transport {
  readonly kind = "none";
  readonly label = windowLabel("main");
  readonly platform = "web";
  readonly #readiness = new ReadinessCell("unavailable");

  readiness(): Readiness {
    return this.#readiness.get();
  }

  onReadiness(listener: () => void): () => void {
    return this.#readiness.subscribe(listener);
  }

  invoke(): Promise<unknown> {
    return Promise.reject(noBackEndText);
  }

  attach(): void {}
}
