import { describe, expect, it, vi } from "vitest";
import awkwardTexts from "../../tests/fixtures/bridge/awkward-texts.json";
import { rejectionOf } from "../../tests/helpers";
import { createBridge } from "./bridge";
import { Channel } from "./channel";
import type { TransportSink } from "./types";
import { windowLabel } from "./types";
import { type SocketLike, WebSocketTransport, closedText, parseWebSocketParams } from "./websocket-transport";

// A socket the test drives by hand: it records what the page sends.
class MockSocket implements SocketLike {
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onclose: ((event: CloseEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  readonly sent: string[] = [];
  closeCalls = 0;

  constructor(readonly url: string) {}

  send(data: string): void {
    this.sent.push(data);
  }

  close(): void {
    this.closeCalls++;
  }

  open(): void {
    this.onopen?.(new Event("open"));
  }

  receive(frame: unknown): void {
    this.onmessage?.(new MessageEvent("message", { data: typeof frame === "string" ? frame : JSON.stringify(frame) }));
  }

  receiveRaw(data: unknown): void {
    this.onmessage?.(new MessageEvent("message", { data }));
  }

  drop(): void {
    this.onclose?.(new Event("close") as CloseEvent);
  }

  sentFrames(): unknown[] {
    return this.sent.map((text) => JSON.parse(text) as unknown);
  }
}

function connect({ port = 41_000, token = "t0k3n", label = "main", open = true } = {}) {
  let socket: MockSocket | undefined;
  const transport = new WebSocketTransport(
    { port, token, label: windowLabel(label) },
    (url) => (socket = new MockSocket(url)),
  );
  const sink = { event: vi.fn<TransportSink["event"]>(), channel: vi.fn<TransportSink["channel"]>() };
  transport.attach(sink);
  if (open) socket!.open();
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  return { transport, socket: socket!, sink, warn };
}

describe("parseWebSocketParams", () => {
  it.each([
    { search: "", expected: undefined },
    { search: "?label=main", expected: undefined },
    {
      search: "?bvws=4000&token=abc&label=main",
      expected: { ok: true, value: { port: 4000, token: "abc", label: "main" } },
    },
    {
      search: "bvws=1&token=a%20b&label=summary",
      expected: { ok: true, value: { port: 1, token: "a b", label: "summary" } },
    },
    { search: "?bvws=65535&token=x&label=l", expected: { ok: true, value: { port: 65535, token: "x", label: "l" } } },
    { search: "?bvws=0&token=x&label=l", expected: { ok: false, error: 'bvws is not a port: "0"' } },
    { search: "?bvws=65536&token=x&label=l", expected: { ok: false, error: 'bvws is not a port: "65536"' } },
    { search: "?bvws=12.5&token=x&label=l", expected: { ok: false, error: 'bvws is not a port: "12.5"' } },
    { search: "?bvws=&token=x&label=l", expected: { ok: false, error: 'bvws is not a port: ""' } },
    { search: "?bvws=-1&token=x&label=l", expected: { ok: false, error: 'bvws is not a port: "-1"' } },
    { search: "?bvws=4000&label=l", expected: { ok: false, error: "token is missing" } },
    { search: "?bvws=4000&token=&label=l", expected: { ok: false, error: "token is missing" } },
    { search: "?bvws=4000&token=x", expected: { ok: false, error: "label is missing" } },
  ])("$search", ({ search, expected }) => {
    expect(parseWebSocketParams(search)).toEqual(expected);
  });
});

describe("connecting", () => {
  it("opens ws://127.0.0.1:<port>/ and sends the hello first", () => {
    const { socket, transport } = connect({ port: 5123, token: "s3cret", label: "summary", open: false });
    expect(socket.url).toBe("ws://127.0.0.1:5123/");
    expect(transport.readiness()).toBe("connecting");
    expect(transport.label).toBe("summary");
    socket.open();
    expect(transport.readiness()).toBe("ready");
    expect(socket.sentFrames()).toEqual([{ t: "hello", token: "s3cret", label: "summary" }]);
  });

  it("sends invokes made before the socket opened after the hello, in order", () => {
    const { socket, transport } = connect({ open: false });
    void transport.invoke("first", "{}");
    void transport.invoke("second", '{"n":2}');
    expect(socket.sent).toEqual([]);
    socket.open();
    expect(socket.sentFrames()).toEqual([
      { t: "hello", token: "t0k3n", label: "main" },
      { t: "invoke", id: 1, cmd: "first", args: {} },
      { t: "invoke", id: 2, cmd: "second", args: { n: 2 } },
    ]);
  });

  it("lets a readiness listener invoke, after the hello", () => {
    const { socket, transport } = connect({ open: false });
    transport.onReadiness(() => void transport.invoke("on_ready", "{}"));
    socket.open();
    expect(socket.sentFrames().map((frame) => (frame as { t: string }).t)).toEqual(["hello", "invoke"]);
  });
});

describe("invoke frames", () => {
  it.each([
    { cmd: "get_settings", args: "{}" },
    { cmd: "plugin:event|emit_to", args: '{"target":"summary","event":"e","payload":null}' },
    { cmd: 'odd "name"\n', args: '{"a":[1,{"b":"\\u2028"}]}' },
  ])("carries $cmd with its arguments", ({ cmd, args }) => {
    const { socket, transport } = connect();
    void transport.invoke(cmd, args);
    expect(socket.sentFrames()[1]).toEqual({ t: "invoke", id: 1, cmd, args: JSON.parse(args) as unknown });
  });

  it("carries the bridge's channels as handles", () => {
    const { socket, transport } = connect();
    const channel = new Channel();
    void createBridge(transport).invoke("register_audio_pcm_channel", { channel });
    expect(socket.sentFrames()[1]).toEqual({
      t: "invoke",
      id: 1,
      cmd: "register_audio_pcm_channel",
      args: { channel: { __channel: channel.id } },
    });
  });
});

describe("replies", () => {
  it.each([
    { frame: { t: "reply", id: 1, ok: true, json: { a: [1] } }, value: { a: [1] } },
    { frame: { t: "reply", id: 1, ok: true, json: null }, value: null },
    { frame: { t: "reply", id: 1, ok: true, json: "" }, value: "" },
    { frame: { t: "reply", id: 1, ok: true }, value: null },
  ])("resolves $frame", async ({ frame, value }) => {
    const { socket, transport } = connect();
    const pending = transport.invoke("c", "{}");
    socket.receive(frame);
    await expect(pending).resolves.toEqual(value);
  });

  it.each([
    { b64: "AAEC/w==", bytes: [0, 1, 2, 255] },
    { b64: "", bytes: [] },
  ])("resolves a b64 reply $b64 as an ArrayBuffer", async ({ b64, bytes }) => {
    const { socket, transport } = connect();
    const pending = transport.invoke("c", "{}");
    socket.receive({ t: "reply", id: 1, ok: true, b64 });
    const reply = await pending;
    expect(reply).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(reply as ArrayBuffer)]).toEqual(bytes);
  });

  it.each(awkwardTexts)("rejects with the error text %j unchanged", async (error) => {
    const { socket, transport } = connect();
    const pending = transport.invoke("c", "{}");
    socket.receive({ t: "reply", id: 1, ok: false, error });
    expect(await rejectionOf(pending)).toBe(error);
  });

  it.each([
    { frame: { t: "reply", id: 1, ok: false, error: 5 }, text: "malformed reply: error is not a string" },
    { frame: { t: "reply", id: 1, ok: false }, text: "malformed reply: error is not a string" },
    { frame: { t: "reply", id: 1, ok: "yes", json: 1 }, text: "malformed reply: no ok flag" },
    { frame: { t: "reply", id: 1, json: 1 }, text: "malformed reply: no ok flag" },
    { frame: { t: "reply", id: 1, ok: true, b64: 12 }, text: "malformed reply: b64 is not a string" },
    { frame: { t: "reply", id: 1, ok: true, b64: "%%" }, text: "malformed reply: invalid base64" },
  ])("rejects a malformed reply to a known invoke: $text", async ({ frame, text }) => {
    const { socket, transport } = connect();
    const pending = transport.invoke("c", "{}");
    socket.receive(frame);
    expect(await rejectionOf(pending)).toBe(text);
  });

  it("matches replies to invokes by id, in any order, and ignores unknown or repeated ids", async () => {
    const { socket, transport, warn } = connect();
    const first = transport.invoke("a", "{}");
    const second = transport.invoke("b", "{}");
    socket.receive({ t: "reply", id: 7, ok: true, json: "stray" });
    socket.receive({ t: "reply", id: 2, ok: true, json: "two" });
    socket.receive({ t: "reply", id: 2, ok: true, json: "again" });
    socket.receive({ t: "reply", id: 1, ok: false, error: "one failed" });
    await expect(second).resolves.toBe("two");
    expect(await rejectionOf(first)).toBe("one failed");
    expect(warn).toHaveBeenCalledTimes(2);
  });
});

describe("events and channel messages", () => {
  it.each(awkwardTexts)("hands on an event with payload %j", (text) => {
    const { socket, sink } = connect();
    socket.receive({ t: "event", event: "transcript", payload: { text } });
    expect(sink.event).toHaveBeenCalledWith("transcript", { text });
  });

  it("reads an event without payload as null", () => {
    const { socket, sink } = connect();
    socket.receive({ t: "event", event: "e" });
    expect(sink.event).toHaveBeenCalledWith("e", null);
  });

  it.each([
    { frame: { t: "ch", id: 3, index: 0, kind: "json", data: '{"p":"/a"}' }, message: { p: "/a" } },
    { frame: { t: "ch", id: 3, index: 5, kind: "bytes", data: "AAE=" }, message: new Uint8Array([0, 1]).buffer },
  ])("hands on channel message $frame", ({ frame, message }) => {
    const { socket, sink } = connect();
    socket.receive(frame);
    expect(sink.channel).toHaveBeenCalledWith(frame.id, frame.index, message);
  });

  it.each([
    { frame: "not json" },
    { frame: "[]" },
    { frame: { id: 1 } },
    { frame: { t: "welcome" } },
    { frame: { t: "reply", ok: true, json: 1 } },
    { frame: { t: "reply", id: 0, ok: true } },
    { frame: { t: "event", payload: 1 } },
    { frame: { t: "event", event: "" } },
    { frame: { t: "ch", id: 3, index: -1, kind: "json", data: "1" } },
    { frame: { t: "ch", id: 0, index: 0, kind: "json", data: "1" } },
    { frame: { t: "ch", id: 3, index: 0, kind: "json", data: 1 } },
    { frame: { t: "ch", id: 3, index: 0, kind: "bytes", data: "%%" } },
  ])("drops malformed frame $frame with a warning", ({ frame }) => {
    const { socket, sink, warn } = connect();
    socket.receive(frame);
    expect(sink.event).not.toHaveBeenCalled();
    expect(sink.channel).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it("drops binary frames", () => {
    const { socket, sink, warn } = connect();
    socket.receiveRaw(new ArrayBuffer(4));
    expect(sink.event).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith("[bridge] dropped frame: not a text frame");
  });
});

describe("closing", () => {
  it.each([
    { how: "close", end: (socket: MockSocket) => socket.drop() },
    { how: "error", end: (socket: MockSocket) => socket.onerror?.(new Event("error")) },
  ])("on $how rejects unanswered and later invokes and reports closed", async ({ end }) => {
    const { socket, transport } = connect();
    const changes: string[] = [];
    transport.onReadiness(() => changes.push(transport.readiness()));
    const pending = transport.invoke("c", "{}");
    end(socket);
    expect(await rejectionOf(pending)).toBe(closedText);
    expect(await rejectionOf(transport.invoke("later", "{}"))).toBe(closedText);
    expect(changes).toEqual(["closed"]);
    expect(socket.sent).toHaveLength(2);
  });

  it("rejects invokes queued before the socket ever opened", async () => {
    const { socket, transport } = connect({ open: false });
    const pending = transport.invoke("c", "{}");
    socket.drop();
    expect(await rejectionOf(pending)).toBe(closedText);
    expect(transport.readiness()).toBe("closed");
  });

  it("stays closed when the hello cannot be sent", async () => {
    const { socket, transport } = connect({ open: false });
    const pending = transport.invoke("c", "{}");
    socket.send = () => {
      throw new Error("socket is closing");
    };
    socket.open();
    expect(transport.readiness()).toBe("closed");
    expect(await rejectionOf(pending)).toBe(closedText);
  });

  it("treats a failing send as a closed link", async () => {
    const { socket, transport } = connect();
    socket.send = () => {
      throw new Error("socket is closing");
    };
    expect(await rejectionOf(transport.invoke("c", "{}"))).toBe(closedText);
    expect(transport.readiness()).toBe("closed");
  });
});
