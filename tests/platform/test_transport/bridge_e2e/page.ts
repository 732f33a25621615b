// The bridge's end-to-end test page: the real bridge over the WebSocket test transport,
// against the real command router in e2e_host. The driver (run.mjs) opens it as two
// windows and calls the steps below through window.__e2e; each step answers its checks,
// which also appear in #results.
import { Channel, activeBridge, emit, emitTo, invoke, listen, windowLabel } from "../../../../ui/src/bridge";
import { type Check, waitFor } from "../../../support/e2e/page-kit";

const rejectText = 'it\'s "broken"\n\ttab \u2713 \\ {} </script>';
const results: Check[] = [];
const received: { event: string; payload: unknown }[] = [];

function record(name: string, ok: boolean, detail: unknown): Check {
  const check = { name: `${activeBridge().label}: ${name}`, ok, detail: JSON.stringify(detail) ?? "undefined" };
  results.push(check);
  const pre = document.getElementById("results");
  if (pre !== null) pre.textContent = JSON.stringify(results, null, 2);
  return check;
}

const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

// Byte payloads as plain arrays, whatever view the transport handed over.
function plain(value: unknown): unknown {
  if (value instanceof ArrayBuffer) return { bytes: Array.from(new Uint8Array(value)) };
  if (ArrayBuffer.isView(value)) {
    return { bytes: Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength)) };
  }
  return value;
}

async function settle(promise: Promise<unknown>): Promise<{ ok: boolean; value: unknown }> {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, value: error };
  }
}

async function ready(): Promise<boolean> {
  const bridge = activeBridge();
  await waitFor(() => bridge.readiness() !== "connecting", "the socket");
  return bridge.kind === "websocket" && bridge.readiness() === "ready";
}

async function listenAll(): Promise<void> {
  for (const name of ["e2e-tick", "e2e-note", "e2e-done"]) {
    await listen(name, (event) => received.push({ event: event.event, payload: event.payload }));
  }
}

async function commands(withHold: boolean): Promise<Check[]> {
  const from = results.length;
  const sum = await settle(invoke("e2e_add", { a: 2, b: 40 }));
  record("sync command answers its value", sum.ok && sum.value === 42, sum);

  const rejected = await settle(invoke("e2e_reject"));
  record("rejection text arrives byte-exact", !rejected.ok && rejected.value === rejectText, rejected);

  const missing = await settle(invoke("no_such_command", { x: 1 }));
  record("unknown command is rejected", !missing.ok && missing.value === "Command no_such_command not found", missing);

  const badArgs = await settle(invoke("e2e_add", { a: 2 }));
  record(
    "missing argument is rejected by the router",
    !badArgs.ok && badArgs.value === "command e2e_add missing required key b",
    badArgs,
  );

  const probe = await settle(invoke("probe_ipc_transport"));
  const probeBytes = probe.value instanceof ArrayBuffer ? new Uint8Array(probe.value) : undefined;
  record(
    "probe_ipc_transport answers 4096 zero bytes as an ArrayBuffer",
    probe.ok && probeBytes !== undefined && probeBytes.length === 4096 && probeBytes.every((b) => b === 0),
    { ok: probe.ok, length: probeBytes?.length },
  );

  const messages: unknown[] = [];
  const channel = new Channel<unknown>((message) => messages.push(plain(message)));
  const streamed = await settle(invoke("e2e_stream", { on: channel }));
  await waitFor(() => messages.length >= 5, "channel messages").catch(() => undefined);
  const expected = [{ n: 1 }, { bytes: [1, 2, 3] }, "two", { bytes: [] }, { n: 3 }];
  record("channel messages arrive in order", streamed.ok && same(messages, expected), messages);

  if (withHold) {
    const order: string[] = [];
    const hold = invoke("e2e_hold").then(
      (value) => {
        order.push("hold");
        return value;
      },
      (error: unknown) => {
        order.push("hold failed");
        return error;
      },
    );
    // The held call can only answer with the value the later call hands it, so
    // "held:x" shows it answered after that call ran. Which of the two answers
    // crosses the socket first is a race between threads and is not checked.
    const released = await invoke("e2e_release", { value: "x" });
    order.push("release");
    const holdValue = await hold;
    record(
      "async command answers when it completes, after a later call",
      released === true && holdValue === "held:x" && same([...order].sort(), ["hold", "release"]),
      { released, holdValue, order },
    );
  }
  return results.slice(from);
}

async function broadcast(): Promise<void> {
  await invoke("e2e_broadcast", { event: "e2e-tick", count: 3 });
}

async function noteToMain(): Promise<void> {
  await emitTo(windowLabel("main"), "e2e-note", { from: activeBridge().label });
  await emit("e2e-done", { from: activeBridge().label });
}

async function events(expected: unknown[]): Promise<Check[]> {
  const from = results.length;
  await waitFor(() => received.some((e) => e.event === "e2e-done"), "e2e-done").catch(() => undefined);
  record("events arrive in the order they were emitted, to their targets only", same(received, expected), received);
  return results.slice(from);
}

export interface E2eSteps {
  ready(): Promise<boolean>;
  listenAll(): Promise<void>;
  commands(withHold: boolean): Promise<Check[]>;
  broadcast(): Promise<void>;
  noteToMain(): Promise<void>;
  events(expected: unknown[]): Promise<Check[]>;
}

declare global {
  interface Window {
    // Set once this script has run; the driver waits for it.
    __e2e: E2eSteps;
  }
}

window.__e2e = { ready, listenAll, commands, broadcast, noteToMain, events };
