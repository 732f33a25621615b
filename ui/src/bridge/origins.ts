// The framework's file-source conversion: the address a page loads a resource of one of the
// back end's schemes from. In the desktop app the back end may serve a scheme over plain
// HTTP on the loopback interface instead (WebKitGTK's media player reads only network
// addresses) and names that origin in `window.__BV__.origins`; elsewhere the scheme's own
// address stands.
import { isObject } from "./wire";

export interface OriginsHost {
  __BV__?: unknown;
}

// `<origin>/<path>` when the back end serves `scheme` over HTTP, else
// `<scheme>://localhost/<path>`; `path` is percent-encoded as one segment.
export function convertFileSrc(path: string, scheme: string, host: OriginsHost = globalThis as OriginsHost): string {
  const origins = isObject(host.__BV__) ? host.__BV__.origins : undefined;
  const origin = isObject(origins) ? origins[scheme] : undefined;
  const base = typeof origin === "string" && origin !== "" ? origin : `${scheme}://localhost`;
  return `${base}/${encodeURIComponent(path)}`;
}
