// The page's side of the desktop bridge, on top of one transport: invokes, events,
// channels and the page's own window.
//
// - invoke resolves with the reply's JSON value, or an ArrayBuffer for a raw-byte reply,
//   and rejects with a string: the back end's text exactly as sent.
// - Listeners live in the page; the bridge hands each event to the listeners of its name.
//   The back end sends a page only the events it listens to: while the page has a listener
//   for a name, the bridge has asked for it ("plugin:event|listen", once per name), and it
//   asks to stop ("plugin:event|unlisten") when the last one goes. A listener is called for
//   events that arrive after it was added; listen resolves once the back end has taken the
//   name (or refused it: the page then hears nothing of it, and the refusal is reported).
//   emit and emitTo go to the back end, which delivers to its own listeners and then to the
//   target windows, this one included: a page never delivers its own emits locally.
// - Channels found in invoke arguments are registered at serialisation, so the messages
//   the back end sends them can be routed by id.
//
// Everything runs on the page's one thread. A handler that throws is reported and the
// others still run.
import { Channel } from "./channel";
import type { Readiness, Transport, TransportKind, WindowLabel } from "./types";
import { reportHandlerError, warnDropped, warnFailed } from "./wire";
import { type AppWindow, windowHandle } from "./window";

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: BridgeEvent<T>) => void;
export type Unlisten = () => void;
export type InvokeArgs = Record<string, unknown>;

export const eventCommands = {
  emit: "plugin:event|emit",
  emitTo: "plugin:event|emit_to",
  listen: "plugin:event|listen",
  unlisten: "plugin:event|unlisten",
} as const;

export interface Bridge {
  readonly kind: TransportKind;
  readonly label: WindowLabel;
  readonly platform: string;
  // True when a back end is behind the page (any transport but "none").
  isDesktop(): boolean;
  readiness(): Readiness;
  onReadiness(listener: () => void): () => void;
  invoke<T = unknown>(cmd: string, args?: InvokeArgs): Promise<T>;
  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten>;
  // Like listen, but the handler runs for the first matching event only.
  once<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten>;
  // listen for code that must stop listening synchronously (a screen going away): the
  // returned disposer stops deliveries at once, and when called before listen's promise
  // has settled, unlistens as soon as it does.
  subscribe<T = unknown>(event: string, handler: EventHandler<T>): Unlisten;
  // Reaches the back end's own listeners and every window.
  emit(event: string, payload?: unknown): Promise<void>;
  // Reaches the back end's own listeners and the window `target`.
  emitTo(target: WindowLabel, event: string, payload?: unknown): Promise<void>;
  currentWindow(): AppWindow;
}

interface ListenerEntry {
  handler: EventHandler<unknown>;
}

class PageBridge implements Bridge {
  readonly #transport: Transport;
  readonly #listeners = new Map<string, Set<ListenerEntry>>();
  // Per name listened to, the back end's answer to the bridge asking for it.
  readonly #subscriptions = new Map<string, Promise<void>>();
  readonly #channels = new Map<number, Channel>();
  #window: AppWindow | undefined;

  constructor(transport: Transport) {
    this.#transport = transport;
    transport.attach({
      event: (name, payload) => this.#dispatch(name, payload),
      channel: (id, index, message) => this.#deliver(id, index, message),
    });
  }

  get kind(): TransportKind {
    return this.#transport.kind;
  }

  get label(): WindowLabel {
    return this.#transport.label;
  }

  get platform(): string {
    return this.#transport.platform;
  }

  isDesktop(): boolean {
    return this.#transport.kind !== "none";
  }

  readiness(): Readiness {
    return this.#transport.readiness();
  }

  onReadiness(listener: () => void): () => void {
    return this.#transport.onReadiness(listener);
  }

  invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
    let argsJson: string;
    try {
      argsJson = this.#encodeArgs(args);
    } catch (error) {
      return Promise.reject(`arguments of ${cmd} cannot be sent: ${String(error)}`);
    }
    return this.#transport.invoke(cmd, argsJson) as Promise<T>;
  }

  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
    const unlisten = this.#add(event, handler as EventHandler<unknown>);
    return this.#subscribed(event).then(() => unlisten);
  }

  once<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
    const unlisten = this.#add(event, (received) => {
      unlisten();
      handler(received as BridgeEvent<T>);
    });
    return this.#subscribed(event).then(() => unlisten);
  }

  subscribe<T = unknown>(event: string, handler: EventHandler<T>): Unlisten {
    let disposed = false;
    const pending = this.listen<T>(event, (received) => {
      if (!disposed) handler(received);
    });
    return () => {
      if (disposed) return;
      disposed = true;
      void pending.then((unlisten) => unlisten());
    };
  }

  async emit(event: string, payload?: unknown): Promise<void> {
    await this.invoke(eventCommands.emit, { event, payload: payload ?? null });
  }

  async emitTo(target: WindowLabel, event: string, payload?: unknown): Promise<void> {
    await this.invoke(eventCommands.emitTo, { target, event, payload: payload ?? null });
  }

  currentWindow(): AppWindow {
    this.#window ??= windowHandle(
      this.label,
      (cmd, args) => this.invoke(cmd, args),
      (event, handler) => this.subscribe(event, (received) => handler(received.payload)),
    );
    return this.#window;
  }

  #encodeArgs(args: InvokeArgs): string {
    const channels = this.#channels;
    return JSON.stringify(args, function (this: Record<string, unknown>, key, value: unknown) {
      // `this` is the holder, so this[key] is the member before its toJSON ran: the one
      // place where a Channel can be recognised.
      const original = this[key];
      if (original instanceof Channel) channels.set(original.id, original);
      return value;
    });
  }

  #add(event: string, handler: EventHandler<unknown>): Unlisten {
    const entry: ListenerEntry = { handler };
    let entries = this.#listeners.get(event);
    if (entries === undefined) {
      entries = new Set();
      this.#listeners.set(event, entries);
      this.#subscribe(event);
    }
    entries.add(entry);
    return () => {
      const current = this.#listeners.get(event);
      if (current === undefined || !current.delete(entry)) return;
      if (current.size === 0) {
        this.#listeners.delete(event);
        this.#unsubscribe(event);
      }
    };
  }

  // Settles once the back end has answered the latest request for `event`.
  #subscribed(event: string): Promise<void> {
    return this.#subscriptions.get(event) ?? Promise.resolve();
  }

  // Calls go out in order on one transport, so a name dropped and asked for again at once
  // ends up listened to.
  #subscribe(event: string): void {
    if (!this.isDesktop()) return;
    this.#subscriptions.set(
      event,
      this.invoke(eventCommands.listen, { event }).then(
        () => undefined,
        (error: unknown) => warnFailed(`listening to "${event}"`, String(error)),
      ),
    );
  }

  #unsubscribe(event: string): void {
    this.#subscriptions.delete(event);
    if (!this.isDesktop()) return;
    void this.invoke(eventCommands.unlisten, { event }).catch((error: unknown) =>
      warnFailed(`unlistening from "${event}"`, String(error)),
    );
  }

  #dispatch(event: string, payload: unknown): void {
    const entries = this.#listeners.get(event);
    if (entries === undefined) return;
    // Listeners added by a handler wait for the next event; one removed by a handler
    // that ran earlier in this dispatch is skipped.
    for (const entry of [...entries]) {
      if (!entries.has(entry)) continue;
      try {
        entry.handler({ event, payload });
      } catch (error) {
        reportHandlerError(`event "${event}"`, error);
      }
    }
  }

  #deliver(id: number, index: number, message: unknown): void {
    const channel = this.#channels.get(id);
    if (channel === undefined) {
      warnDropped(`message ${index} of channel ${id}`, "no such channel");
      return;
    }
    channel.deliver(index, message);
  }
}

export function createBridge(transport: Transport): Bridge {
  return new PageBridge(transport);
}
