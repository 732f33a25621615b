// Chooses the page's transport, once, at boot: a test transport when the build has them and
// a test asked for one, else the native one when the back end injected `window.__BV__`,
// else none.
import { NativeTransport, isNativeHost, scriptMessagePoster } from "./native-transport";
import { NoTransport } from "./none-transport";
import type { Transport } from "./types";

export interface BootHost {
  __BV__?: unknown;
  __BV_TEST_BRIDGE__?: unknown;
  // WebKit's script message handlers (`webkit.messageHandlers`), when the page has them.
  webkit?: unknown;
}

export interface BootEnvironment {
  host: BootHost;
  // The page URL's query, "?a=b..." or "".
  search: string;
  // Present in test builds only; passing it from behind the build flag is what lets the
  // bundler drop the test transports from production bundles.
  selectTest?: (host: BootHost, search: string) => Transport | undefined;
}

export function selectTransport({ host, search, selectTest }: BootEnvironment): Transport {
  const test = selectTest?.(host, search);
  if (test !== undefined) return test;
  if (isNativeHost(host.__BV__)) return new NativeTransport(host.__BV__, undefined, scriptMessagePoster(host));
  return new NoTransport();
}
