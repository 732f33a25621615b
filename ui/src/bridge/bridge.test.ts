import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import awkwardTexts from "../../tests/fixtures/bridge/awkward-texts.json";
import { rejectionOf } from "../../tests/helpers";
import { type BridgeEvent, createBridge, eventCommands } from "./bridge";
import { Channel } from "./channel";
import { type FakeOptions, FakeTransport } from "./fake-transport";
import { NoTransport } from "./none-transport";
import { windowLabel } from "./types";
import { type AppWindow, windowCommands, windowEvents } from "./window";

function cyclic(): Record<string, unknown> {
  const value: Record<string, unknown> = {};
  value.self = value;
  return value;
}

function makeBridge(options: FakeOptions = {}) {
  const fake = new FakeTransport(options);
  return { fake, bridge: createBridge(fake) };
}

describe("invoke", () => {
  it.each([
    { reply: null },
    { reply: 0 },
    { reply: true },
    { reply: "" },
    { reply: "text" },
    { reply: [1, "two", null] },
    { reply: { nested: { list: [{}], n: -1.5 } } },
  ])("resolves with the JSON reply $reply", async ({ reply }) => {
    const { fake, bridge } = makeBridge();
    fake.handle("get", () => reply);
    await expect(bridge.invoke("get")).resolves.toEqual(reply);
  });

  it.each(awkwardTexts)("rejects with the back end's text %j unchanged", async (text) => {
    const { fake, bridge } = makeBridge();
    const pending = bridge.invoke("fail");
    fake.invokes[0]!.reject(text);
    expect(await rejectionOf(pending)).toBe(text);
  });

  it("resolves a raw-byte reply as an ArrayBuffer", async () => {
    const { fake, bridge } = makeBridge();
    fake.handle("probe", () => new Uint8Array([0, 1, 254, 255]).buffer);
    const reply = await bridge.invoke("probe");
    expect(reply).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(reply as ArrayBuffer)]).toEqual([0, 1, 254, 255]);
  });

  it("answers each invoke on its own, in whatever order the replies come", async () => {
    const { fake, bridge } = makeBridge();
    const first = bridge.invoke("a");
    const second = bridge.invoke("b");
    fake.invokes[1]!.resolve("second");
    fake.invokes[0]!.reject("first failed");
    await expect(second).resolves.toBe("second");
    expect(await rejectionOf(first)).toBe("first failed");
  });

  it.each([
    { args: undefined, sent: {} },
    { args: {}, sent: {} },
    {
      args: { path: "/tmp/a b", n: 3, on: false, none: null },
      sent: { path: "/tmp/a b", n: 3, on: false, none: null },
    },
    { args: { skipped: undefined, kept: 1 }, sent: { kept: 1 } },
    { args: { at: new Date(0) }, sent: { at: "1970-01-01T00:00:00.000Z" } },
  ])("sends arguments $args as $sent", async ({ args, sent }) => {
    const { fake, bridge } = makeBridge();
    fake.handle("cmd", () => null);
    await bridge.invoke("cmd", args);
    expect(fake.invokes.map(({ cmd, args: got }) => ({ cmd, got }))).toEqual([{ cmd: "cmd", got: sent }]);
  });

  it.each([
    { name: "a BigInt", args: { n: 1n } },
    { name: "a cycle", args: cyclic() },
  ])("rejects arguments holding $name with a text, sending nothing", async ({ args }) => {
    const { fake, bridge } = makeBridge();
    const reason = await rejectionOf(bridge.invoke("cmd", args));
    expect(typeof reason).toBe("string");
    expect(reason).toMatch(/^arguments of cmd cannot be sent: /);
    expect(fake.invokes).toEqual([]);
  });

  it("rejects with a text when there is no back end", async () => {
    const bridge = createBridge(new NoTransport());
    expect(bridge.isDesktop()).toBe(false);
    expect(bridge.label).toBe("main");
    expect(await rejectionOf(bridge.invoke("anything"))).toBe("not running in the desktop app");
  });
});

describe("events", () => {
  it("hands each event to the listeners of its name only", async () => {
    const { fake, bridge } = makeBridge();
    const got: string[] = [];
    await bridge.listen("a", ({ payload }) => got.push(`a1:${String(payload)}`));
    await bridge.listen("a", ({ payload }) => got.push(`a2:${String(payload)}`));
    await bridge.listen("b", ({ payload }) => got.push(`b:${String(payload)}`));
    fake.sendEvent("a", 1);
    fake.sendEvent("c", 2);
    fake.sendEvent("b", 3);
    fake.sendEvent("A", 4);
    expect(got).toEqual(["a1:1", "a2:1", "b:3"]);
  });

  it("passes the event's name and payload", async () => {
    const { fake, bridge } = makeBridge();
    const got: BridgeEvent[] = [];
    await bridge.listen("auth:logged_in", (event) => got.push(event));
    fake.sendEvent("auth:logged_in", { user: { id: 7 } });
    fake.sendEvent("auth:logged_in");
    expect(got).toEqual([
      { event: "auth:logged_in", payload: { user: { id: 7 } } },
      { event: "auth:logged_in", payload: null },
    ]);
  });

  it.each(awkwardTexts)("delivers the payload %j unchanged", async (text) => {
    const { fake, bridge } = makeBridge();
    const handler = vi.fn();
    await bridge.listen("e", handler);
    fake.sendEvent("e", { text });
    expect(handler).toHaveBeenCalledWith({ event: "e", payload: { text } });
  });

  it("calls the same handler once per listen", async () => {
    const { fake, bridge } = makeBridge();
    const handler = vi.fn();
    const unlisten = await bridge.listen("e", handler);
    await bridge.listen("e", handler);
    fake.sendEvent("e");
    expect(handler).toHaveBeenCalledTimes(2);
    unlisten();
    fake.sendEvent("e");
    expect(handler).toHaveBeenCalledTimes(3);
  });

  it("stops after unlisten, and a second unlisten touches no other listener", async () => {
    const { fake, bridge } = makeBridge();
    const first = vi.fn();
    const later = vi.fn();
    const unlisten = await bridge.listen("e", first);
    unlisten();
    await bridge.listen("e", later);
    unlisten();
    fake.sendEvent("e");
    expect(first).not.toHaveBeenCalled();
    expect(later).toHaveBeenCalledTimes(1);
  });

  it("runs the other listeners when one throws, and reports it", async () => {
    const { fake, bridge } = makeBridge();
    const report = vi.spyOn(console, "error").mockImplementation(() => {});
    const after = vi.fn();
    await bridge.listen("e", () => {
      throw new Error("listener broke");
    });
    await bridge.listen("e", after);
    fake.sendEvent("e");
    expect(after).toHaveBeenCalledTimes(1);
    expect(report).toHaveBeenCalledTimes(1);
  });

  it("skips a listener removed earlier in the same dispatch, and holds one added for the next event", async () => {
    const { fake, bridge } = makeBridge();
    const calls: string[] = [];
    let unlistenSecond = () => {};
    await bridge.listen("e", () => {
      calls.push("first");
      unlistenSecond();
      void bridge.listen("e", () => calls.push("added"));
    });
    unlistenSecond = await bridge.listen("e", () => calls.push("second"));
    fake.sendEvent("e");
    expect(calls).toEqual(["first"]);
    fake.sendEvent("e");
    expect(calls).toEqual(["first", "first", "added"]);
  });

  it("once runs its handler for the first event only", async () => {
    const { fake, bridge } = makeBridge();
    const handler = vi.fn();
    await bridge.once("e", handler);
    fake.sendEvent("other");
    fake.sendEvent("e", 1);
    fake.sendEvent("e", 2);
    expect(handler.mock.calls).toEqual([[{ event: "e", payload: 1 }]]);
  });

  it("once never runs when unlistened first", async () => {
    const { fake, bridge } = makeBridge();
    const handler = vi.fn();
    const unlisten = await bridge.once("e", handler);
    unlisten();
    fake.sendEvent("e");
    expect(handler).not.toHaveBeenCalled();
  });

  it("subscribe stops deliveries at once and unlistens when listen's promise settles", async () => {
    const { fake, bridge } = makeBridge();
    const unlisten = vi.fn();
    const listen = bridge.listen.bind(bridge);
    vi.spyOn(bridge, "listen").mockImplementation(async (event, handler) => {
      const real = await listen(event, handler);
      return () => {
        unlisten();
        real();
      };
    });
    const handler = vi.fn();
    const dispose = bridge.subscribe("e", handler);
    dispose();
    fake.sendEvent("e");
    expect(handler).not.toHaveBeenCalled();
    expect(unlisten).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(unlisten).toHaveBeenCalledTimes(1));
    dispose();
    fake.sendEvent("e");
    expect(handler).not.toHaveBeenCalled();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it("subscribe delivers until disposed", () => {
    const { fake, bridge } = makeBridge();
    const handler = vi.fn();
    const dispose = bridge.subscribe("e", handler);
    fake.sendEvent("e", 1);
    dispose();
    fake.sendEvent("e", 2);
    expect(handler.mock.calls).toEqual([[{ event: "e", payload: 1 }]]);
  });
});

describe("the back end's subscriptions", () => {
  it("asks for a name while the page has a listener of it, and lets it go with the last", async () => {
    const { fake, bridge } = makeBridge();
    const first = await bridge.listen("a", () => {});
    const second = await bridge.listen("a", () => {});
    const other = await bridge.listen("b", () => {});
    expect(fake.listening()).toEqual(["a", "b"]);
    first();
    expect(fake.listening()).toEqual(["a", "b"]);
    second();
    other();
    await vi.waitFor(() => expect(fake.listening()).toEqual([]));
  });

  it("asks again for a name dropped and listened to at once", async () => {
    const { fake, bridge } = makeBridge();
    const handler = vi.fn();
    (await bridge.listen("a", () => {}))();
    await bridge.listen("a", handler);
    await vi.waitFor(() => expect(fake.listening()).toEqual(["a"]));
    fake.sendEvent("a", 1);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it("reports a refused listen and still resolves", async () => {
    class Refusing extends FakeTransport {
      override invoke(cmd: string, argsJson: string): Promise<unknown> {
        if (cmd === eventCommands.listen) return Promise.reject("the calling page takes no events");
        return super.invoke(cmd, argsJson);
      }
    }
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const bridge = createBridge(new Refusing());
      const unlisten = await bridge.listen("a", () => {});
      expect(typeof unlisten).toBe("function");
      expect(warn).toHaveBeenCalledWith('[bridge] listening to "a" failed: the calling page takes no events');
    } finally {
      warn.mockRestore();
    }
  });

  it("asks nothing of a page without a back end", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const bridge = createBridge(new NoTransport());
      await expect(bridge.listen("a", () => {})).resolves.toBeTypeOf("function");
      expect(warn).not.toHaveBeenCalled();
    } finally {
      warn.mockRestore();
    }
  });
});

describe("emit and emitTo", () => {
  it.each([
    { payload: undefined, sent: null },
    { payload: null, sent: null },
    { payload: 0, sent: 0 },
    { payload: false, sent: false },
    { payload: "", sent: "" },
    { payload: 'say "hi"\n', sent: 'say "hi"\n' },
    { payload: [1, { a: null }], sent: [1, { a: null }] },
    { payload: { id: "n1", action: "open" }, sent: { id: "n1", action: "open" } },
  ])("sends payload $payload as $sent", async ({ payload, sent }) => {
    const { fake, bridge } = makeBridge();
    fake.handle(eventCommands.emit, () => null);
    fake.handle(eventCommands.emitTo, () => null);
    await bridge.emit("assist_bar_closed", payload);
    await bridge.emitTo(windowLabel("summary"), "toast", payload);
    expect(fake.invokes.map(({ cmd, args }) => ({ cmd, args }))).toEqual([
      { cmd: "plugin:event|emit", args: { event: "assist_bar_closed", payload: sent } },
      { cmd: "plugin:event|emit_to", args: { target: "summary", event: "toast", payload: sent } },
    ]);
  });

  it("reaches this page's listeners only through the back end", async () => {
    const { fake, bridge } = makeBridge();
    fake.handle(eventCommands.emit, () => null);
    const handler = vi.fn();
    await bridge.listen("ping", handler);
    await bridge.emit("ping", 1);
    expect(handler).not.toHaveBeenCalled();
  });

  it.each([{ send: "emit" }, { send: "emitTo" }] as const)(
    "$send rejects with the back end's text",
    async ({ send }) => {
      const { fake, bridge } = makeBridge();
      fake.handle(eventCommands.emit, () => Promise.reject("not allowed"));
      fake.handle(eventCommands.emitTo, () => Promise.reject('no window "x"'));
      const pending = send === "emit" ? bridge.emit("e") : bridge.emitTo(windowLabel("x"), "e");
      expect(await rejectionOf(pending)).toBe(send === "emit" ? "not allowed" : 'no window "x"');
    },
  );
});

describe("channels", () => {
  it("registers a channel passed in arguments and routes its messages by id", async () => {
    const { fake, bridge } = makeBridge();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const search = new Channel<unknown>();
    const other = new Channel<unknown>();
    const got: unknown[] = [];
    search.onmessage = (message) => got.push(message);
    other.onmessage = () => got.push("wrong channel");
    fake.handle("fs_search", () => null);
    await bridge.invoke("fs_search", { query: "q", onResult: search });
    expect(fake.invokes[0]!.args).toEqual({ query: "q", onResult: { __channel: search.id } });
    fake.sendChannel(search.id, 0, { path: "/a" });
    fake.sendChannel(other.id, 0, "unregistered");
    expect(got).toEqual([{ path: "/a" }]);
  });

  it("finds channels nested in arrays and objects", () => {
    const { fake, bridge } = makeBridge();
    const channel = new Channel<unknown>();
    const got = vi.fn();
    channel.onmessage = got;
    void bridge.invoke("attach", { options: { streams: [channel] } });
    fake.sendChannel(channel.id, 0, "hi");
    expect(got).toHaveBeenCalledWith("hi");
  });

  it("drops messages for a channel it does not know, with a warning", () => {
    const { fake } = makeBridge();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fake.sendChannel(999_999, 0, "nobody");
    expect(warn).toHaveBeenCalledWith("[bridge] dropped message 0 of channel 999999: no such channel");
  });

  it("hands JSON and byte messages over in index order for any delivery order", async () => {
    const message = fc.oneof(
      fc.jsonValue().map((value) => ({ json: JSON.parse(JSON.stringify(value)) as unknown })),
      fc.uint8Array({ maxLength: 64 }).map((bytes) => ({ bytes: [...bytes] })),
    );
    const stream = fc
      .array(message, { maxLength: 30 })
      .chain((messages) =>
        fc.tuple(fc.constant(messages), fc.shuffledSubarray([...messages.keys()], { minLength: messages.length })),
      );
    await fc.assert(
      fc.asyncProperty(stream, async ([messages, order]) => {
        const { fake, bridge } = makeBridge();
        const channel = new Channel<unknown>();
        const got: unknown[] = [];
        channel.onmessage = (received) =>
          got.push(received instanceof ArrayBuffer ? { bytes: [...new Uint8Array(received)] } : { json: received });
        fake.handle("stream", () => null);
        await bridge.invoke("stream", { onData: channel });
        for (const index of order) {
          const m = messages[index]!;
          fake.sendChannel(channel.id, index, "bytes" in m ? new Uint8Array(m.bytes) : m.json);
        }
        expect(got).toEqual(messages);
      }),
    );
  });
});

describe("currentWindow", () => {
  it("carries the label the back end gave", () => {
    const { bridge } = makeBridge({ label: "summary" });
    expect(bridge.currentWindow().label).toBe("summary");
    expect(bridge.label).toBe("summary");
    expect(bridge.isDesktop()).toBe(true);
  });

  it.each([
    { call: "show", run: (w: AppWindow) => w.show(), cmd: windowCommands.show, args: { label: "main" } },
    { call: "hide", run: (w: AppWindow) => w.hide(), cmd: windowCommands.hide, args: { label: "main" } },
    { call: "setFocus", run: (w: AppWindow) => w.setFocus(), cmd: windowCommands.setFocus, args: { label: "main" } },
    {
      call: "setSize",
      run: (w: AppWindow) => w.setSize({ width: 480, height: 56.5 }),
      cmd: windowCommands.setSize,
      args: { label: "main", width: 480, height: 56.5 },
    },
    {
      call: "setPosition",
      run: (w: AppWindow) => w.setPosition({ x: -20, y: 0 }),
      cmd: windowCommands.setPosition,
      args: { label: "main", x: -20, y: 0 },
    },
  ])("$call invokes $cmd", async ({ run, cmd, args }) => {
    const { fake, bridge } = makeBridge();
    fake.handle(cmd, () => null);
    await expect(run(bridge.currentWindow())).resolves.toBeUndefined();
    expect(fake.invokes.map((invoke) => ({ cmd: invoke.cmd, args: invoke.args }))).toEqual([{ cmd, args }]);
  });

  it.each([
    {
      call: "startDragging",
      run: (w: AppWindow) => w.startDragging(),
      cmd: windowCommands.startDragging,
      answer: null,
      got: undefined,
    },
    {
      call: "outerPosition",
      run: (w: AppWindow) => w.outerPosition(),
      cmd: windowCommands.outerPosition,
      answer: { x: -576, y: -81 },
      got: { x: -576, y: -81 },
    },
    {
      call: "outerSize",
      run: (w: AppWindow) => w.outerSize(),
      cmd: windowCommands.outerSize,
      answer: { width: 640, height: 90 },
      got: { width: 640, height: 90 },
    },
    {
      call: "innerSize",
      run: (w: AppWindow) => w.innerSize(),
      cmd: windowCommands.innerSize,
      answer: { height: 90 },
      got: { width: 0, height: 90 },
    },
    { call: "scaleFactor", run: (w: AppWindow) => w.scaleFactor(), cmd: windowCommands.scaleFactor, answer: 2, got: 2 },
    {
      call: "a scale factor that is no number",
      run: (w: AppWindow) => w.scaleFactor(),
      cmd: windowCommands.scaleFactor,
      answer: null,
      got: 1,
    },
  ])("$call reads the window through $cmd", async ({ run, cmd, answer, got }) => {
    const { fake, bridge } = makeBridge();
    fake.handle(cmd, () => answer);
    await expect(run(bridge.currentWindow())).resolves.toEqual(got);
    expect(fake.invokes.map((invoke) => ({ cmd: invoke.cmd, args: invoke.args }))).toEqual([
      { cmd, args: { label: "main" } },
    ]);
  });

  it("lists the monitors with their work areas, a missing scale counting as 1", async () => {
    const { fake, bridge } = makeBridge();
    const monitor = {
      name: "X",
      position: { x: 1600, y: 0 },
      size: { width: 1280, height: 1024 },
      workArea: { position: { x: 1600, y: 30 }, size: { width: 1280, height: 994 } },
    };
    fake.handle(windowCommands.availableMonitors, () => [{ ...monitor, scaleFactor: 2 }, monitor]);
    expect(await bridge.currentWindow().availableMonitors()).toEqual([
      { ...monitor, scaleFactor: 2 },
      { ...monitor, scaleFactor: 1 },
    ]);
  });

  it("hears the window's moves and resizes until removed", () => {
    const { fake, bridge } = makeBridge();
    const moves: unknown[] = [];
    const sizes: unknown[] = [];
    const stopMoves = bridge.currentWindow().onMoved((p) => moves.push(p));
    bridge.currentWindow().onResized((s) => sizes.push(s));
    fake.sendEvent(windowEvents.moved, { x: 10, y: -4 });
    fake.sendEvent(windowEvents.resized, { width: 640, height: 600 });
    stopMoves();
    fake.sendEvent(windowEvents.moved, { x: 11, y: -4 });
    expect(moves).toEqual([{ x: 10, y: -4 }]);
    expect(sizes).toEqual([{ width: 640, height: 600 }]);
  });

  it("passes a window command's rejection on", async () => {
    const { fake, bridge } = makeBridge();
    fake.handle(windowCommands.show, () => Promise.reject("window not found"));
    expect(await rejectionOf(bridge.currentWindow().show())).toBe("window not found");
  });
});

describe("readiness", () => {
  it("follows the transport", () => {
    const { fake, bridge } = makeBridge({ readiness: "connecting" });
    const changes: string[] = [];
    const stop = bridge.onReadiness(() => changes.push(bridge.readiness()));
    fake.setReadiness("ready");
    fake.setReadiness("ready");
    fake.setReadiness("closed");
    stop();
    fake.setReadiness("ready");
    expect(changes).toEqual(["ready", "closed"]);
  });
});
