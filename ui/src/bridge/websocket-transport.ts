// The test transport: a page in a headless browser acts as one of the app's windows by
// talking to the real back end over a loopback WebSocket. Test builds only; selected by the
// page URL query ?bvws=<port>&token=<token>&label=<label>.
//
// The page connects to ws://127.0.0.1:<port>/. Every frame is a text frame holding one JSON
// object whose "t" names its type.
//
// Page -> back end:
//   {"t":"hello","token":"<token>","label":"<label>"}
//       the first frame, sent once when the socket opens; the back end checks the token and
//       serves this connection as the window <label>.
//   {"t":"invoke","id":<n>,"cmd":"<command>","args":{...}}
//       n counts 1, 2, 3... per connection; invokes made before the socket opened are sent
//       after the hello, in order.
//
// Back end -> page:
//   {"t":"reply","id":<n>,"ok":true,"json":<value>}     the command's JSON reply; an absent
//                                                      "json" reads as null
//   {"t":"reply","id":<n>,"ok":true,"b64":"<base64>"}   a raw-byte reply (an ArrayBuffer here)
//   {"t":"reply","id":<n>,"ok":false,"error":"<text>"}  the rejection text, passed on unchanged
//   {"t":"event","event":"<name>","payload":<value>}   an event for this window
//   {"t":"ch","id":<channel>,"index":<i>,"kind":"json"|"bytes","data":"<text>"}
//       a channel message; data is JSON text for "json" and base64 for "bytes", exactly
//       as in the native transport's channel hook.
// Replies may come in any order. Frames of an unknown type, or malformed ones, are dropped
// with a warning; a malformed reply whose id is known rejects that invoke.
//
// When the socket closes or fails, readiness becomes "closed" and every unanswered and
// later invoke rejects with "test transport closed".
import { ReadinessCell } from "./readiness";
import type { Decoded, Readiness, Transport, TransportSink, WindowLabel } from "./types";
import { windowLabel } from "./types";
import {
  base64ToBytes,
  decodeChannelData,
  decodeEvent,
  isChannelIndex,
  isObject,
  parseJsonText,
  warnDropped,
} from "./wire";

export const closedText = "test transport closed";

export interface WebSocketParams {
  port: number;
  token: string;
  label: WindowLabel;
}

// Reads the test query; undefined when the page was not asked to use this transport.
export function parseWebSocketParams(search: string): Decoded<WebSocketParams> | undefined {
  const query = new URLSearchParams(search);
  const port = query.get("bvws");
  if (port === null) return undefined;
  if (!/^[0-9]{1,5}$/.test(port) || Number(port) < 1 || Number(port) > 65535) {
    return { ok: false, error: `bvws is not a port: "${port}"` };
  }
  const token = query.get("token");
  if (token === null || token === "") return { ok: false, error: "token is missing" };
  const label = query.get("label");
  if (label === null || label === "") return { ok: false, error: "label is missing" };
  return { ok: true, value: { port: Number(port), token, label: windowLabel(label) } };
}

// The part of the browser's WebSocket this transport uses.
export interface SocketLike {
  onopen: ((event: Event) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  send(data: string): void;
  close(): void;
}

export type SocketFactory = (url: string) => SocketLike;

type ServerFrame =
  | { t: "reply"; id: number; reply: Decoded<unknown> }
  | { t: "event"; event: string; payload: unknown }
  | { t: "ch"; id: number; index: number; message: unknown };

const isFrameId = (value: unknown): value is number => isChannelIndex(value) && value > 0;

function decodeReply(frame: Record<string, unknown>): Decoded<unknown> {
  if (frame.ok === false) {
    return typeof frame.error === "string"
      ? { ok: false, error: frame.error }
      : { ok: false, error: "malformed reply: error is not a string" };
  }
  if (frame.ok !== true) return { ok: false, error: "malformed reply: no ok flag" };
  if (!("b64" in frame)) return { ok: true, value: "json" in frame ? frame.json : null };
  if (typeof frame.b64 !== "string") return { ok: false, error: "malformed reply: b64 is not a string" };
  const bytes = base64ToBytes(frame.b64);
  return bytes.ok ? bytes : { ok: false, error: "malformed reply: invalid base64" };
}

export function decodeServerFrame(text: string): Decoded<ServerFrame> {
  const parsed = parseJsonText(text);
  if (!parsed.ok) return parsed;
  const frame = parsed.value;
  if (!isObject(frame)) return { ok: false, error: "frame is not an object" };
  switch (frame.t) {
    case "reply":
      if (!isFrameId(frame.id)) return { ok: false, error: "reply has no id" };
      return { ok: true, value: { t: "reply", id: frame.id, reply: decodeReply(frame) } };
    case "event": {
      const event = decodeEvent(frame);
      return event.ok ? { ok: true, value: { t: "event", ...event.value } } : event;
    }
    case "ch": {
      if (!isFrameId(frame.id) || !isChannelIndex(frame.index)) return { ok: false, error: "bad channel id or index" };
      const message = decodeChannelData(frame.kind, frame.data);
      if (!message.ok) return message;
      return { ok: true, value: { t: "ch", id: frame.id, index: frame.index, message: message.value } };
    }
    default:
      return { ok: false, error: `unknown frame type: ${JSON.stringify(frame.t) ?? "none"}` };
  }
}

interface PendingInvoke {
  resolve(value: unknown): void;
  reject(text: string): void;
}

export class WebSocketTransport implements Transport {
  readonly kind = "websocket";
  readonly label: WindowLabel;
  // The back end runs on Linux only, and this transport has no hello reply to learn it from.
  readonly platform = "linux";
  readonly #socket: SocketLike;
  readonly #readiness = new ReadinessCell("connecting");
  readonly #pending = new Map<number, PendingInvoke>();
  // Frames written before the socket opened.
  #queued: string[] = [];
  #lastId = 0;
  #sink: TransportSink | undefined;

  constructor(params: WebSocketParams, connect: SocketFactory = (url) => new WebSocket(url)) {
    this.label = params.label;
    this.#socket = connect(`ws://127.0.0.1:${params.port}/`);
    this.#socket.onopen = () => {
      // Hello and the queued invokes go out before readiness listeners run, since those
      // may invoke at once.
      this.#write(JSON.stringify({ t: "hello", token: params.token, label: params.label }));
      const queued = this.#queued;
      this.#queued = [];
      for (const frame of queued) this.#write(frame);
      if (this.#readiness.get() === "connecting") this.#readiness.set("ready");
    };
    this.#socket.onmessage = (event) => this.#receive(event.data);
    this.#socket.onclose = () => this.#close();
    this.#socket.onerror = () => this.#close();
  }

  readiness(): Readiness {
    return this.#readiness.get();
  }

  onReadiness(listener: () => void): () => void {
    return this.#readiness.subscribe(listener);
  }

  invoke(cmd: string, argsJson: string): Promise<unknown> {
    if (this.#readiness.get() === "closed") return Promise.reject(closedText);
    const id = ++this.#lastId;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject });
      const frame = `{"t":"invoke","id":${id},"cmd":${JSON.stringify(cmd)},"args":${argsJson}}`;
      if (this.#readiness.get() === "ready") this.#write(frame);
      else this.#queued.push(frame);
    });
  }

  attach(sink: TransportSink): void {
    this.#sink = sink;
  }

  #write(frame: string): void {
    try {
      this.#socket.send(frame);
    } catch {
      this.#close();
    }
  }

  #receive(data: unknown): void {
    if (typeof data !== "string") {
      warnDropped("frame", "not a text frame");
      return;
    }
    const decoded = decodeServerFrame(data);
    if (!decoded.ok) {
      warnDropped("frame", decoded.error);
      return;
    }
    const frame = decoded.value;
    switch (frame.t) {
      case "reply": {
        const pending = this.#pending.get(frame.id);
        if (pending === undefined) {
          warnDropped(`reply ${frame.id}`, "no such invoke");
          return;
        }
        this.#pending.delete(frame.id);
        if (frame.reply.ok) pending.resolve(frame.reply.value);
        else pending.reject(frame.reply.error);
        return;
      }
      case "event":
        this.#sink?.event(frame.event, frame.payload);
        return;
      case "ch":
        this.#sink?.channel(frame.id, frame.index, frame.message);
        return;
    }
  }

  #close(): void {
    if (this.#readiness.get() === "closed") return;
    this.#readiness.set("closed");
    this.#queued = [];
    const pending = [...this.#pending.values()];
    this.#pending.clear();
    for (const invoke of pending) invoke.reject(closedText);
    try {
      this.#socket.close();
    } catch {
      // Already closing; nothing more to release.
    }
  }
}
