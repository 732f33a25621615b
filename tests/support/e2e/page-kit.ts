// The shared half of the browser end-to-end pages: the checks a page hands back to
// its driver (support/e2e/driver.mjs), waiting on a condition, and the transport's
// readiness as a page's first check.
import { activeBridge } from "../../../ui/src/bridge";

export interface Check {
  name: string;
  ok: boolean;
  detail: string;
}

// Resolves once `done()` holds, polling every 10 ms; fails after `ms`.
export function waitFor(done: () => boolean, what: string, ms = 30_000): Promise<void> {
  const start = Date.now();
  return new Promise((resolve, reject) => {
    const poll = () => {
      if (done()) resolve();
      else if (Date.now() - start > ms) reject(new Error(`timed out waiting for ${what}`));
      else setTimeout(poll, 10);
    };
    poll();
  });
}

// An empty list of checks and the function that adds one, its detail as JSON.
export function checkList(): { checks: Check[]; check: (name: string, ok: boolean, detail: unknown) => void } {
  const checks: Check[] = [];
  const check = (name: string, ok: boolean, detail: unknown) =>
    void checks.push({ name, ok, detail: JSON.stringify(detail) ?? "undefined" });
  return { checks, check };
}

// Waits for the WebSocket transport to settle and checks that it is ready.
export async function transportReady(check: (name: string, ok: boolean, detail: unknown) => void): Promise<void> {
  const bridge = activeBridge();
  await waitFor(() => bridge.readiness() !== "connecting", "the socket");
  check("the WebSocket transport is ready", bridge.readiness() === "ready", bridge.readiness());
}
