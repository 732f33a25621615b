import { describe, expect, it, vi } from "vitest";
import { createBridge } from "./bridge";
import { FakeTransport } from "./fake-transport";
import { type BootHost, selectTransport } from "./select-transport";
import { type TestBridgeSlot, selectTestTransport } from "./test-transports";
import type { TransportKind } from "./types";
import type { SocketLike } from "./websocket-transport";

const nativeHost = { label: "summary", platform: "linux" };
const wsQuery = "?bvws=41000&token=t&label=notes";

// Records the URL instead of connecting.
const connections: string[] = [];
const fakeSocket = (url: string): SocketLike => {
  connections.push(url);
  return { onopen: null, onmessage: null, onclose: null, onerror: null, send() {}, close() {} };
};
const testTransports = (host: BootHost, search: string) => selectTestTransport(host, search, fakeSocket);

// [what the page has, host, query, expected kind, expected label]
type Case = [string, BootHost, string, TransportKind, string];

const testBuildCases: Case[] = [
  ["nothing injected", {}, "", "none", "main"],
  ["the back end's object", { __BV__: nativeHost }, "", "native", "summary"],
  ["a malformed back-end object", { __BV__: { label: "" } }, "", "none", "main"],
  ["a test fake", { __BV_TEST_BRIDGE__: { label: "summary" } }, "", "fake", "summary"],
  ["a test fake without options", { __BV_TEST_BRIDGE__: {} }, "", "fake", "main"],
  ["a non-object fake slot", { __BV_TEST_BRIDGE__: "yes" }, "", "none", "main"],
  ["the test query", {}, wsQuery, "websocket", "notes"],
  ["the test query beside the back end's object", { __BV__: nativeHost }, wsQuery, "websocket", "notes"],
  ["a fake beside the test query", { __BV_TEST_BRIDGE__: { label: "x" } }, wsQuery, "fake", "x"],
  ["a malformed test query", { __BV__: nativeHost }, "?bvws=99999&token=t&label=l", "native", "summary"],
];

// Production builds have no test transports: requests for them change nothing.
const productionCases: Case[] = [
  ["a test fake", { __BV_TEST_BRIDGE__: { label: "x" } }, "", "none", "main"],
  ["the test query", {}, wsQuery, "none", "main"],
  ["both, beside the back end's object", { __BV__: nativeHost, __BV_TEST_BRIDGE__: {} }, wsQuery, "native", "summary"],
];

function expectChoice(tests: boolean, [, host, search, kind, label]: Case) {
  vi.spyOn(console, "error").mockImplementation(() => {});
  const transport = selectTransport({ host, search, selectTest: tests ? testTransports : undefined });
  expect({ kind: transport.kind, label: transport.label }).toEqual({ kind, label });
  expect(createBridge(transport).isDesktop()).toBe(kind !== "none");
}

describe("selectTransport", () => {
  it.each(testBuildCases)("in a test build, given %s", (...c) => expectChoice(true, c));
  it.each(productionCases)("in production, given %s", (...c) => expectChoice(false, c));

  it("connects the WebSocket transport to the port in the query", () => {
    connections.length = 0;
    selectTransport({ host: {}, search: wsQuery, selectTest: testTransports });
    expect(connections).toEqual(["ws://127.0.0.1:41000/"]);
  });

  it("hands the fake it made back to the test through the slot", () => {
    const slot: TestBridgeSlot = { label: "main", readiness: "connecting" };
    const transport = selectTransport({ host: { __BV_TEST_BRIDGE__: slot }, search: "", selectTest: testTransports });
    expect(slot.transport).toBeInstanceOf(FakeTransport);
    expect(slot.transport).toBe(transport);
    expect(transport.readiness()).toBe("connecting");
  });

  it("makes the native transport call through the back end's script message handler", async () => {
    const postMessage = vi.fn<(message: unknown) => Promise<unknown>>(() =>
      Promise.resolve([200, "application/json", '"ok"']),
    );
    const host = { __BV__: nativeHost, webkit: { messageHandlers: { bvIpc: { postMessage } } } };
    const transport = selectTransport({ host, search: "" });
    await expect(transport.invoke("get_settings", "{}")).resolves.toBe("ok");
    expect(postMessage).toHaveBeenCalledWith("get_settings\0{}");
  });

  it("reports a malformed test query", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    selectTransport({ host: {}, search: "?bvws=1&label=l", selectTest: testTransports });
    expect(error).toHaveBeenCalledWith("[bridge] ignoring the test WebSocket query: token is missing");
  });
});
