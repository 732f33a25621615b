// Shapes shared by the page bridge and its transports. A transport moves invokes to the
// back end and brings events and channel messages back; the bridge on top of it owns
// listeners, channels and window handles. Everything runs on the page's one thread.

export type WindowLabel = string & { readonly kind: "WindowLabel" };
export const windowLabel = (text: string): WindowLabel => text as WindowLabel;

// How far the link to the back end has come. "unavailable" means the page runs without a
// back end (a plain browser tab); "closed" means a link that was there has gone for good.
export type Readiness = "connecting" | "ready" | "closed" | "unavailable";

export type TransportKind = "native" | "websocket" | "fake" | "none";

// What a transport hands up: events by name, and channel messages already decoded (a JSON
// value, or an ArrayBuffer for bytes) with the index the back end gave them.
export interface TransportSink {
  event(name: string, payload: unknown): void;
  channel(id: number, index: number, message: unknown): void;
}

export interface Transport {
  readonly kind: TransportKind;
  // The window's label as the back end gave it.
  readonly label: WindowLabel;
  readonly platform: string;
  readiness(): Readiness;
  // Calls `listener` after each change of readiness; returns the unsubscribe.
  onReadiness(listener: () => void): () => void;
  // `argsJson` is the JSON text of the arguments object. Resolves with the reply (a JSON
  // value or an ArrayBuffer) and rejects only with a string: the back end's text unchanged,
  // or the transport's own when the reply never came.
  invoke(cmd: string, argsJson: string): Promise<unknown>;
  // Called once by the bridge; events and channel messages go to `sink` from then on.
  attach(sink: TransportSink): void;
}

// Outcome of decoding something that came from outside the page.
export type Decoded<T> = { ok: true; value: T } | { ok: false; error: string };
