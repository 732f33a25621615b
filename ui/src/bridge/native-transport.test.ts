import { describe, expect, it, vi } from "vitest";
import awkwardTexts from "../../tests/fixtures/bridge/awkward-texts.json";
import { rejectionOf } from "../../tests/helpers";
import { createBridge } from "./bridge";
import { Channel } from "./channel";
import { channelStreamUrl } from "./channel-stream";
import {
  type FetchFunction,
  type NativeHost,
  NativeTransport,
  type PostFunction,
  ipcUrl,
  isNativeHost,
  scriptMessagePoster,
} from "./native-transport";
import type { TransportSink } from "./types";

interface Reply {
  status?: number;
  type?: string | null;
  body?: BodyInit | null;
}

function replying({ status = 200, type = "application/json", body = "null" }: Reply) {
  const headers = new Headers();
  if (type !== null) headers.set("Content-Type", type);
  return vi.fn<FetchFunction>(() => Promise.resolve(new Response(body, { status, headers })));
}

const host = (overrides: Partial<NativeHost> = {}): NativeHost => ({ label: "main", platform: "linux", ...overrides });

describe("isNativeHost", () => {
  it.each([
    { value: { label: "main", platform: "linux" }, expected: true },
    { value: { label: "summary", platform: "" }, expected: true },
    { value: { label: "", platform: "linux" }, expected: false },
    { value: { platform: "linux" }, expected: false },
    { value: { label: 1, platform: "linux" }, expected: false },
    { value: { label: "main" }, expected: false },
    { value: "main", expected: false },
    { value: null, expected: false },
    { value: undefined, expected: false },
  ])("$value -> $expected", ({ value, expected }) => {
    expect(isNativeHost(value)).toBe(expected);
  });
});

describe("invoke request", () => {
  it.each([
    { cmd: "get_settings", url: "ipc://localhost/get_settings" },
    { cmd: "plugin:event|emit", url: "ipc://localhost/plugin%3Aevent%7Cemit" },
    { cmd: "plugin:window|set_size", url: "ipc://localhost/plugin%3Awindow%7Cset_size" },
    { cmd: "a b/c?d#e", url: "ipc://localhost/a%20b%2Fc%3Fd%23e" },
    { cmd: "naïve", url: "ipc://localhost/na%C3%AFve" },
  ])("POSTs $cmd to $url", async ({ cmd, url }) => {
    const fetch = replying({});
    await new NativeTransport(host(), fetch).invoke(cmd, '{"a":1}');
    expect(ipcUrl(cmd)).toBe(url);
    expect(fetch).toHaveBeenCalledWith(url, {
      method: "POST",
      body: '{"a":1}',
      headers: { "Content-Type": "application/json" },
    });
  });

  it("sends the bridge's arguments as the body, channels as handles", async () => {
    const fetch = replying({});
    const bridge = createBridge(new NativeTransport(host(), fetch));
    const channel = new Channel();
    await bridge.invoke("lumivar_term_attach", { id: "t1", onOutput: channel });
    await bridge.invoke("no_args");
    const posts = fetch.mock.calls.filter(([, init]) => init.method === "POST");
    expect(posts.map(([, init]) => init.body)).toEqual([`{"id":"t1","onOutput":{"__channel":${channel.id}}}`, "{}"]);
  });
});

describe("invoke reply", () => {
  it.each([
    { reply: { body: "null" }, value: null },
    { reply: { body: '{"a":[1,"x"]}' }, value: { a: [1, "x"] } },
    { reply: { body: '"text"' }, value: "text" },
    { reply: { type: "application/json; charset=utf-8", body: "[true]" }, value: [true] },
    { reply: { type: "Application/JSON", body: "7" }, value: 7 },
  ])("resolves a JSON reply $reply.body", async ({ reply, value }) => {
    await expect(new NativeTransport(host(), replying(reply)).invoke("c", "{}")).resolves.toEqual(value);
  });

  it.each([
    { type: "application/octet-stream", bytes: [0, 1, 2, 255] },
    { type: "application/octet-stream", bytes: [] },
    { type: "application/octet-stream", bytes: new Array<number>(4096).fill(0) },
  ])("resolves an octet-stream reply of $bytes.length bytes as an ArrayBuffer", async ({ type, bytes }) => {
    const reply = await new NativeTransport(host(), replying({ type, body: new Uint8Array(bytes) })).invoke("c", "{}");
    expect(reply).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(reply as ArrayBuffer)]).toEqual(bytes);
  });

  it.each(awkwardTexts.flatMap((text) => [400, 500].map((status) => ({ status, text }))))(
    "rejects a $status reply with its text $text unchanged",
    async ({ status, text }) => {
      const fetch = replying({ status, type: "text/plain; charset=utf-8", body: text });
      expect(await rejectionOf(new NativeTransport(host(), fetch).invoke("c", "{}"))).toBe(text);
    },
  );

  it.each([
    { reply: { status: 404, type: null, body: "unknown command" }, text: "unknown command" },
    { reply: { status: 403, type: "application/json", body: '"not allowed"' }, text: '"not allowed"' },
    { reply: { status: 201, body: "{}" }, text: "{}" },
    { reply: { status: 204, body: null }, text: "" },
  ])("rejects any status but 200 with the body text: $reply.status", async ({ reply, text }) => {
    expect(await rejectionOf(new NativeTransport(host(), replying(reply)).invoke("c", "{}"))).toBe(text);
  });

  it.each([
    { reply: { body: "" }, text: "IPC reply is not valid JSON" },
    { reply: { body: "{oops" }, text: "IPC reply is not valid JSON" },
    { reply: { type: "text/plain", body: "hi" }, text: 'IPC reply has unexpected type "text/plain"' },
    { reply: { type: null, body: new TextEncoder().encode("hi") }, text: 'IPC reply has unexpected type ""' },
  ])("rejects a 200 reply it cannot read: $text", async ({ reply, text }) => {
    expect(await rejectionOf(new NativeTransport(host(), replying(reply)).invoke("c", "{}"))).toBe(text);
  });

  it("rejects with a text when the request fails", async () => {
    const fetch = vi.fn<FetchFunction>(() => Promise.reject(new TypeError("Load failed")));
    expect(await rejectionOf(new NativeTransport(host(), fetch).invoke("c", "{}"))).toBe(
      "IPC request for c failed: TypeError: Load failed",
    );
  });
});

describe("invoke through the script message handler", () => {
  const posting = (reply: unknown) => vi.fn<PostFunction>(() => Promise.resolve(reply));
  const viaMessages = (post: PostFunction) => new NativeTransport(host(), replying({}), post);

  it("posts the command and its arguments as one text and makes no request", async () => {
    const post = posting([200, "application/json", "null"]);
    const fetch = replying({});
    await new NativeTransport(host(), fetch, post).invoke("ack_audio_pcm_batch", '{"lastSequence":4}');
    expect(post).toHaveBeenCalledWith('ack_audio_pcm_batch\0{"lastSequence":4}');
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    { reply: null, value: null },
    { reply: [200, "application/json", "null"], value: null },
    { reply: [200, "application/json", '"null"'], value: "null" },
    { reply: [200, "application/json", '{"a":[1,"x"]}'], value: { a: [1, "x"] } },
    { reply: [200, "application/json; charset=utf-8", "7"], value: 7 },
  ])("resolves the JSON reply $reply", async ({ reply, value }) => {
    await expect(viaMessages(posting(reply)).invoke("c", "{}")).resolves.toEqual(value);
  });

  it.each([
    { body: "AAEC/w==", bytes: [0, 1, 2, 255] },
    { body: "", bytes: [] },
  ])("resolves a raw byte reply (base64 $body) as an ArrayBuffer", async ({ body, bytes }) => {
    const reply = await viaMessages(posting([200, "application/octet-stream", body])).invoke("c", "{}");
    expect(reply).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(reply as ArrayBuffer)]).toEqual(bytes);
  });

  it.each(awkwardTexts.flatMap((text) => [400, 500].map((status) => ({ status, text }))))(
    "rejects a $status reply with its text $text unchanged",
    async ({ status, text }) => {
      const post = posting([status, "text/plain; charset=utf-8", text]);
      expect(await rejectionOf(viaMessages(post).invoke("c", "{}"))).toBe(text);
    },
  );

  it.each([
    { reply: [200, "application/json", "{oops"], text: "IPC reply is not valid JSON" },
    { reply: [200, "text/plain", "hi"], text: 'IPC reply has unexpected type "text/plain"' },
    { reply: [200, "application/octet-stream", "not base64!"], text: "invalid base64" },
    { reply: undefined, text: "IPC reply is malformed" },
    { reply: "null", text: "IPC reply is malformed" },
    { reply: [200, "application/json"], text: "IPC reply is malformed" },
    { reply: ["200", "application/json", "null"], text: "IPC reply is malformed" },
  ])("rejects a reply it cannot read: $reply", async ({ reply, text }) => {
    expect(await rejectionOf(viaMessages(posting(reply)).invoke("c", "{}"))).toBe(text);
  });

  it("rejects with a text when the message fails", async () => {
    const post = vi.fn<PostFunction>(() => Promise.reject(new Error("the command ended without an answer")));
    expect(await rejectionOf(viaMessages(post).invoke("c", "{}"))).toBe(
      "IPC request for c failed: Error: the command ended without an answer",
    );
  });
});

describe("scriptMessagePoster", () => {
  it.each([
    { host: undefined },
    { host: {} },
    { host: { webkit: {} } },
    { host: { webkit: { messageHandlers: {} } } },
    { host: { webkit: { messageHandlers: { other: { postMessage: () => Promise.resolve() } } } } },
    { host: { webkit: { messageHandlers: { bvIpc: {} } } } },
  ])("finds no handler in $host", ({ host: page }) => {
    expect(scriptMessagePoster(page)).toBeUndefined();
  });

  it("posts through the page's bvIpc handler, called on the handler", async () => {
    const handler = {
      seen: [] as unknown[],
      postMessage(message: unknown) {
        this.seen.push(message);
        return Promise.resolve([200, "application/json", "1"]);
      },
    };
    const post = scriptMessagePoster({ webkit: { messageHandlers: { bvIpc: handler } } });
    await expect(new NativeTransport(host(), replying({}), post).invoke("c", "{}")).resolves.toBe(1);
    expect(handler.seen).toEqual(["c\0{}"]);
  });
});

describe("back end hooks", () => {
  function attached() {
    const target = host();
    const sink = { event: vi.fn<TransportSink["event"]>(), channel: vi.fn<TransportSink["channel"]>() };
    const transport = new NativeTransport(target, replying({}));
    expect(target.ev).toBeUndefined();
    transport.attach(sink);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    return { ev: target.ev!, ch: target.ch!, sink, warn };
  }

  it("takes label and platform from the injected object", () => {
    const transport = new NativeTransport(host({ label: "summary", platform: "linux" }), replying({}));
    expect([transport.kind, transport.label, transport.platform, transport.readiness()]).toEqual([
      "native",
      "summary",
      "linux",
      "ready",
    ]);
  });

  it.each(awkwardTexts)("hands on an event whose payload is %j", (text) => {
    const { ev, sink } = attached();
    ev(JSON.stringify({ event: "transcript", payload: { text } }));
    expect(sink.event).toHaveBeenCalledWith("transcript", { text });
  });

  it.each(["", "not json", "[]", '{"payload":1}', '{"event":3}'])("drops the event text %j with a warning", (text) => {
    const { ev, sink, warn } = attached();
    ev(text);
    expect(sink.event).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it.each<{ args: [number, number, string, string]; message: unknown }>([
    { args: [4, 0, "json", '{"n":1}'], message: { n: 1 } },
    { args: [4, 9, "json", "null"], message: null },
    { args: [4, 1, "bytes", "AAEC"], message: new Uint8Array([0, 1, 2]).buffer },
  ])("hands on channel message $args", ({ args, message }) => {
    const { ch, sink } = attached();
    ch(...args);
    expect(sink.channel).toHaveBeenCalledWith(args[0], args[1], message);
  });

  it.each([
    { args: [4, 0, "json", "{"] },
    { args: [4, 0, "bytes", "%%"] },
    { args: [4, 0, "text", "x"] },
    { args: [4, -1, "json", "1"] },
    { args: [4, 0.5, "json", "1"] },
    { args: ["4", 0, "json", "1"] },
  ])("drops channel message $args with a warning", ({ args }) => {
    const { ch, sink, warn } = attached();
    (ch as (...values: unknown[]) => void)(...args);
    expect(sink.channel).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledTimes(1);
  });
});

describe("channel stream", () => {
  function frame(id: number, index: number, payload: number[]): Uint8Array {
    const bytes = new Uint8Array(12 + payload.length);
    const view = new DataView(bytes.buffer);
    view.setUint32(0, id, true);
    view.setUint32(4, index, true);
    view.setUint32(8, payload.length, true);
    bytes.set(payload, 12);
    return bytes;
  }

  function streaming(chunks: Uint8Array[], reply: Reply = {}) {
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(chunk);
        controller.close();
      },
    });
    const headers = new Headers();
    const type = reply.type === undefined ? "application/octet-stream" : reply.type;
    if (type !== null) headers.set("Content-Type", type);
    return vi.fn<FetchFunction>((url) =>
      url === channelStreamUrl
        ? Promise.resolve(new Response(body, { status: reply.status ?? 200, headers }))
        : Promise.resolve(new Response("null", { headers: { "Content-Type": "application/json" } })),
    );
  }

  async function delivered(fetch: FetchFunction) {
    const target = host();
    const sink = { event: vi.fn<TransportSink["event"]>(), channel: vi.fn<TransportSink["channel"]>() };
    new NativeTransport(target, fetch).attach(sink);
    await vi.waitFor(() => expect(fetch).toHaveBeenCalled());
    // Let the stream's reads settle.
    for (let i = 0; i < 10; i++) await new Promise((resolve) => setTimeout(resolve, 0));
    return { sink, target };
  }

  it("opens the stream on attach and hands its frames on as ArrayBuffers", async () => {
    const fetch = streaming([frame(4, 0, [1, 2]), frame(4, 1, []), frame(7, 3, [9])]);
    const { sink } = await delivered(fetch);
    expect(fetch).toHaveBeenCalledWith(channelStreamUrl, { method: "GET" });
    expect(sink.channel.mock.calls).toEqual([
      [4, 0, new Uint8Array([1, 2]).buffer],
      [4, 1, new ArrayBuffer(0)],
      [7, 3, new Uint8Array([9]).buffer],
    ]);
  });

  it.each<{ name: string; reply: Reply }>([
    { name: "a failed status", reply: { status: 404 } },
    { name: "another type", reply: { type: "application/json" } },
    { name: "no type", reply: { type: null } },
  ])("ignores a stream answered with $name, and the script path still works", async ({ reply }) => {
    const fetch = streaming([frame(4, 0, [1])], reply);
    const { sink, target } = await delivered(fetch);
    expect(sink.channel).not.toHaveBeenCalled();
    target.ch!(4, 0, "bytes", "AQ==");
    expect(sink.channel).toHaveBeenCalledWith(4, 0, new Uint8Array([1]).buffer);
  });

  it("survives a stream request that fails", async () => {
    const fetch = vi.fn<FetchFunction>(() => Promise.reject(new TypeError("Load failed")));
    const { sink, target } = await delivered(fetch);
    target.ch!(2, 5, "json", "true");
    expect(sink.channel.mock.calls).toEqual([[2, 5, true]]);
  });
});
