// Picks a test transport when a test asked for one: a fake installed through
// `window.__BV_TEST_BRIDGE__`, or the WebSocket transport named by the page query
// (?bvws=<port>&token=<token>&label=<label>). Without either, it picks nothing. Only test
// builds reach this file: production bundles leave it out (see select-transport.ts).
import { type FakeOptions, FakeTransport } from "./fake-transport";
import type { Transport } from "./types";
import { isObject } from "./wire";
import { type SocketFactory, WebSocketTransport, parseWebSocketParams } from "./websocket-transport";

export interface TestBridgeSlot extends FakeOptions {
  // Set at boot to the fake now serving the page.
  transport?: FakeTransport;
  // True: every command without a handler goes to the page's `__bvHost` function (a
  // binding to a test's Node back end), which answers {ok: true, json} or {ok: false, error}.
  host?: boolean;
}

export interface TestHost {
  __BV_TEST_BRIDGE__?: unknown;
  __bvHost?: unknown;
}

type HostAnswer = { ok: true; json?: unknown } | { ok: false; error: string };
type HostBinding = (label: string, cmd: string, argsJson: string) => Promise<HostAnswer>;

function hostFallback(binding: HostBinding, label: string) {
  return async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    const answer = await binding(label, cmd, JSON.stringify(args));
    if (answer.ok) return answer.json ?? null;
    throw answer.error;
  };
}

export function selectTestTransport(host: TestHost, search: string, connect?: SocketFactory): Transport | undefined {
  const slot = host.__BV_TEST_BRIDGE__;
  if (isObject(slot)) {
    const options = slot as TestBridgeSlot;
    const binding =
      options.host === true && typeof host.__bvHost === "function" ? (host.__bvHost as HostBinding) : undefined;
    const fake = new FakeTransport({
      label: options.label,
      platform: options.platform,
      readiness: options.readiness,
      fallback: binding === undefined ? undefined : hostFallback(binding, options.label ?? "main"),
    });
    options.transport = fake;
    return fake;
  }
  const params = parseWebSocketParams(search);
  if (params === undefined) return undefined;
  if (!params.ok) {
    console.error(`[bridge] ignoring the test WebSocket query: ${params.error}`);
    return undefined;
  }
  return new WebSocketTransport(params.value, connect);
}
