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
}

export interface TestHost {
  __BV_TEST_BRIDGE__?: unknown;
}

export function selectTestTransport(host: TestHost, search: string, connect?: SocketFactory): Transport | undefined {
  const slot = host.__BV_TEST_BRIDGE__;
  if (isObject(slot)) {
    const options = slot as TestBridgeSlot;
    const fake = new FakeTransport({ label: options.label, platform: options.platform, readiness: options.readiness });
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
