// The transport inside the desktop app's WebKitGTK windows.
//
// The back end injects a script, at document start in every app window, that defines
// `window.__BV__ = { label, platform, origins }`; the label is the back end's name for that
// webview, `origins` the HTTP origins of its schemes (origins.ts).
// On attach this transport adds the two hooks the back end then calls through script
// evaluation (calls made before the page attached are lost; nothing listened then):
//   __BV__.ev(text)                       text is the JSON of {"event": name, "payload": value},
//                                          passed as a JSON string literal
//   __BV__.ch(id, index, kind, data)      kind "json": data is JSON text;
//                                          kind "bytes": data is base64
// and opens the channel stream (channel-stream.ts), through which binary channel messages
// come without a script evaluation each.
//
// invoke posts "command\0JSON arguments" (one string: cheaper for WebKit to carry than an
// array) to the back end's script message handler (`window.webkit.messageHandlers.bvIpc`)
// when the page has it: one message each way instead of a request, a response and its body.
// The reply is null for a JSON null answer (a command without a result, such as every PCM
// batch acknowledgement), else [status, content type, body], the body as text (base64 for
// raw bytes), and reads as the scheme's reply below. Without the handler,
// invoke POSTs the JSON arguments to ipc://localhost/<command, percent-encoded as by
// encodeURIComponent> with Content-Type application/json. The reply:
//   200 + application/json          -> the parsed JSON value (the back end sends null for unit)
//   200 + application/octet-stream  -> an ArrayBuffer of the body
//   any other status                -> rejection with the body text, unchanged
// A 200 of any other type, a JSON body that does not parse or a failed request rejects with
// a text of the bridge's own.
import { channelStreamUrl, readChannelStream } from "./channel-stream";
import { ReadinessCell } from "./readiness";
import type { Decoded, Readiness, Transport, TransportSink, WindowLabel } from "./types";
import { windowLabel } from "./types";
import {
  base64ToBytes,
  decodeChannelData,
  isChannelIndex,
  isObject,
  parseEventText,
  parseJsonText,
  warnDropped,
} from "./wire";

export interface NativeHost {
  label: string;
  platform: string;
  ev?: (text: string) => void;
  ch?: (id: number, index: number, kind: string, data: string) => void;
}

export function isNativeHost(value: unknown): value is NativeHost {
  return isObject(value) && typeof value.label === "string" && value.label !== "" && typeof value.platform === "string";
}

export type FetchFunction = (url: string, init: RequestInit) => Promise<Response>;

// Posts one call, "command\0JSON arguments", to the back end's script message handler.
export type PostFunction = (message: string) => Promise<unknown>;

// The message of one call through the script message handler.
export function callMessage(cmd: string, argsJson: string): string {
  return `${cmd}\0${argsJson}`;
}

// The back end's script message handler, when `host` (the page's window) has one.
export function scriptMessagePoster(host: unknown): PostFunction | undefined {
  if (!isObject(host) || !isObject(host.webkit) || !isObject(host.webkit.messageHandlers)) return undefined;
  const handler = host.webkit.messageHandlers.bvIpc;
  if (!isObject(handler) || typeof handler.postMessage !== "function") return undefined;
  const post = handler.postMessage as (message: unknown) => Promise<unknown>;
  return (message) => post.call(handler, message);
}

export function ipcUrl(cmd: string): string {
  return `ipc://localhost/${encodeURIComponent(cmd)}`;
}

function mediaType(contentType: string | null): string {
  return (contentType ?? "").split(";", 1)[0]!.trim().toLowerCase();
}

async function readReply(response: Response): Promise<Decoded<unknown>> {
  if (response.status !== 200) return { ok: false, error: await response.text() };
  const type = mediaType(response.headers.get("Content-Type"));
  if (type === "application/octet-stream") return { ok: true, value: await response.arrayBuffer() };
  if (type === "application/json") {
    const parsed = parseJsonText(await response.text());
    return parsed.ok ? parsed : { ok: false, error: "IPC reply is not valid JSON" };
  }
  return { ok: false, error: `IPC reply has unexpected type "${type}"` };
}

// The script message handler's reply: null (a JSON null answer) or [status, content type,
// body text].
function readMessageReply(value: unknown): Decoded<unknown> {
  if (value === null) return { ok: true, value: null };
  if (!Array.isArray(value) || typeof value[0] !== "number" || typeof value[1] !== "string") {
    return { ok: false, error: "IPC reply is malformed" };
  }
  const [status, contentType, body] = value as [number, string, unknown];
  if (typeof body !== "string") return { ok: false, error: "IPC reply is malformed" };
  if (status !== 200) return { ok: false, error: body };
  const type = mediaType(contentType);
  if (type === "application/octet-stream") return base64ToBytes(body);
  if (type === "application/json") {
    const parsed = parseJsonText(body);
    return parsed.ok ? parsed : { ok: false, error: "IPC reply is not valid JSON" };
  }
  return { ok: false, error: `IPC reply has unexpected type "${type}"` };
}

export class NativeTransport implements Transport {
  readonly kind = "native";
  readonly label: WindowLabel;
  readonly platform: string;
  readonly #host: NativeHost;
  readonly #fetch: FetchFunction;
  readonly #post: PostFunction | undefined;
  // The link is there as soon as the page runs in an app window.
  readonly #readiness = new ReadinessCell("ready");

  // The default calls the global fetch unbound from any object, which browsers require.
  // Calls go through `post` when given (see scriptMessagePoster), else through fetch.
  constructor(
    host: NativeHost,
    fetchFunction: FetchFunction = (url, init) => fetch(url, init),
    post: PostFunction | undefined = undefined,
  ) {
    this.#host = host;
    this.label = windowLabel(host.label);
    this.platform = host.platform;
    this.#fetch = fetchFunction;
    this.#post = post;
  }

  readiness(): Readiness {
    return this.#readiness.get();
  }

  onReadiness(listener: () => void): () => void {
    return this.#readiness.subscribe(listener);
  }

  async invoke(cmd: string, argsJson: string): Promise<unknown> {
    let reply: Decoded<unknown>;
    try {
      if (this.#post !== undefined) {
        reply = readMessageReply(await this.#post(callMessage(cmd, argsJson)));
      } else {
        reply = await this.#fetchCall(cmd, argsJson);
      }
    } catch (error) {
      throw `IPC request for ${cmd} failed: ${String(error)}`;
    }
    if (!reply.ok) throw reply.error;
    return reply.value;
  }

  async #fetchCall(cmd: string, argsJson: string): Promise<Decoded<unknown>> {
    const response = await this.#fetch(ipcUrl(cmd), {
      method: "POST",
      body: argsJson,
      headers: { "Content-Type": "application/json" },
    });
    return readReply(response);
  }

  // Reads the page's channel stream until it ends; without one (an older back end, or a
  // failed request) binary messages keep coming by script.
  async #readChannelStream(sink: TransportSink): Promise<void> {
    let response: Response;
    try {
      response = await this.#fetch(channelStreamUrl, { method: "GET" });
    } catch {
      return;
    }
    const type = mediaType(response.headers.get("Content-Type"));
    if (response.status !== 200 || type !== "application/octet-stream" || response.body === null) return;
    await readChannelStream(response.body, ({ id, index, data }) => sink.channel(id, index, data));
  }

  attach(sink: TransportSink): void {
    void this.#readChannelStream(sink);
    this.#host.ev = (text) => {
      const decoded = parseEventText(text);
      if (decoded.ok) sink.event(decoded.value.event, decoded.value.payload);
      else warnDropped("event", decoded.error);
    };
    this.#host.ch = (id, index, kind, data) => {
      if (!isChannelIndex(id) || !isChannelIndex(index)) {
        warnDropped("channel message", "bad channel id or index");
        return;
      }
      const decoded = decodeChannelData(kind, data);
      if (decoded.ok) sink.channel(id, index, decoded.value);
      else warnDropped(`message ${index} of channel ${id}`, decoded.error);
    };
  }
}
