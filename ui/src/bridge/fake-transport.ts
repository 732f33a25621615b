// An in-page stand-in for the back end, for tests. It records every invoke with its
// arguments as the back end would see them (the JSON round trip, channels as
// {"__channel": id}), lets the test answer each one or install a handler per command, and
// sends events and channel messages to the page through the same decoding as the real
// transports. Like the back end's event bus it answers the bridge's own "plugin:event|listen"
// and "plugin:event|unlisten" itself (they are not in `invokes`; `listening()` tells what they
// left), and sends the page only the events it listens to. Unit tests construct it directly; a test page installs it by defining
// `window.__BV_TEST_BRIDGE__ = { label, platform }` before the app script runs, and finds
// the instance in `window.__BV_TEST_BRIDGE__.transport` afterwards.
import { eventCommands } from "./bridge";
import { ReadinessCell } from "./readiness";
import type { Readiness, Transport, TransportSink, WindowLabel } from "./types";
import { windowLabel } from "./types";
import { bytesToBase64, decodeChannelData, parseEventText } from "./wire";

export interface FakeOptions {
  label?: string;
  platform?: string;
  readiness?: Readiness;
  // Answers every command that has no handler of its own (a test page's Node back end).
  fallback?: (cmd: string, args: Record<string, unknown>) => unknown;
}

export interface FakeInvoke {
  readonly cmd: string;
  readonly args: Record<string, unknown>;
  readonly settled: boolean;
  // Answers with a JSON value (sent through JSON, as the back end would) or an ArrayBuffer.
  resolve(value: unknown): void;
  // Rejects with the back end's text.
  reject(text: string): void;
}

// Answers an invoke: return the reply, or return a rejected promise (or throw) with the
// rejection text.
export type FakeHandler = (args: Record<string, unknown>) => unknown;

function asWireReply(value: unknown): unknown {
  if (value instanceof ArrayBuffer) return value.slice(0);
  return value === undefined ? null : (JSON.parse(JSON.stringify(value)) as unknown);
}

export class FakeTransport implements Transport {
  readonly kind = "fake";
  readonly label: WindowLabel;
  readonly platform: string;
  readonly invokes: FakeInvoke[] = [];
  readonly #handlers = new Map<string, FakeHandler>();
  readonly #readiness: ReadinessCell;
  readonly #fallback: ((cmd: string, args: Record<string, unknown>) => unknown) | undefined;
  readonly #listening = new Set<string>();
  #sink: TransportSink | undefined;

  constructor(options: FakeOptions = {}) {
    this.label = windowLabel(options.label ?? "main");
    this.platform = options.platform ?? "linux";
    this.#readiness = new ReadinessCell(options.readiness ?? "ready");
    this.#fallback = options.fallback;
  }

  readiness(): Readiness {
    return this.#readiness.get();
  }

  onReadiness(listener: () => void): () => void {
    return this.#readiness.subscribe(listener);
  }

  setReadiness(readiness: Readiness): void {
    this.#readiness.set(readiness);
  }

  // Every later invoke of `cmd` is answered by `handler`.
  handle(cmd: string, handler: FakeHandler): void {
    this.#handlers.set(cmd, handler);
  }

  invokesOf(cmd: string): FakeInvoke[] {
    return this.invokes.filter((invoke) => invoke.cmd === cmd);
  }

  // The event names the page listens to, sorted.
  listening(): string[] {
    return [...this.#listening].sort();
  }

  invoke(cmd: string, argsJson: string): Promise<unknown> {
    if (cmd === eventCommands.listen || cmd === eventCommands.unlisten) {
      const { event } = JSON.parse(argsJson) as { event: string };
      if (cmd === eventCommands.listen) this.#listening.add(event);
      else this.#listening.delete(event);
      return Promise.resolve(null);
    }
    return new Promise((resolvePromise, rejectPromise) => {
      let settled = false;
      const record: FakeInvoke = {
        cmd,
        args: JSON.parse(argsJson) as Record<string, unknown>,
        get settled() {
          return settled;
        },
        resolve(value) {
          if (settled) return;
          settled = true;
          resolvePromise(asWireReply(value));
        },
        reject(text) {
          if (settled) return;
          settled = true;
          rejectPromise(text);
        },
      };
      this.invokes.push(record);
      const fallback = this.#fallback;
      const handler =
        this.#handlers.get(cmd) ??
        (fallback === undefined ? undefined : (args: Record<string, unknown>) => fallback(cmd, args));
      if (handler === undefined) return;
      Promise.resolve()
        .then(() => handler(record.args))
        .then(
          (value) => record.resolve(value),
          (reason: unknown) => record.reject(typeof reason === "string" ? reason : String(reason)),
        );
    });
  }

  attach(sink: TransportSink): void {
    this.#sink = sink;
  }

  // Sends an event to the page as the back end would: {"event", "payload"} as JSON text, and
  // only when the page listens to it.
  sendEvent(event: string, payload: unknown = null): void {
    if (!this.#listening.has(event)) return;
    const decoded = parseEventText(JSON.stringify({ event, payload }));
    if (!decoded.ok) throw new Error(`fake event cannot be sent: ${decoded.error}`);
    this.#sink?.event(decoded.value.event, decoded.value.payload);
  }

  // Sends message number `index` of channel `id`: an ArrayBuffer or Uint8Array goes as
  // bytes, anything else as JSON.
  sendChannel(id: number, index: number, message: unknown): void {
    const decoded =
      message instanceof ArrayBuffer || message instanceof Uint8Array
        ? decodeChannelData("bytes", bytesToBase64(message))
        : decodeChannelData("json", JSON.stringify(message));
    if (!decoded.ok) throw new Error(`fake channel message cannot be sent: ${decoded.error}`);
    this.#sink?.channel(id, index, decoded.value);
  }
}
