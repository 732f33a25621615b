// Decoding of what the back end sends the page, shared by the transports: event texts,
// channel message data (JSON text or base64 bytes) and base64 itself.
import type { Decoded } from "./types";

export type ChannelDataKind = "json" | "bytes";

const ok = <T>(value: T): Decoded<T> => ({ ok: true, value });
const fail = <T>(error: string): Decoded<T> => ({ ok: false, error });

// Converting in slices keeps String.fromCharCode's argument list far below engine limits.
const base64Slice = 0x8000;

export function bytesToBase64(bytes: ArrayBuffer | Uint8Array): string {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let binary = "";
  for (let start = 0; start < view.length; start += base64Slice) {
    binary += String.fromCharCode(...view.subarray(start, start + base64Slice));
  }
  return btoa(binary);
}

export function base64ToBytes(text: string): Decoded<ArrayBuffer> {
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    return fail("invalid base64");
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return ok(bytes.buffer);
}

export function parseJsonText(text: string): Decoded<unknown> {
  try {
    return ok(JSON.parse(text) as unknown);
  } catch {
    return fail("invalid JSON");
  }
}

// Channel message data: kind "json" carries JSON text, kind "bytes" carries base64.
export function decodeChannelData(kind: unknown, data: unknown): Decoded<unknown> {
  if (typeof data !== "string") return fail("channel data is not a string");
  if (kind === "json") return parseJsonText(data);
  if (kind === "bytes") return base64ToBytes(data);
  return fail(`unknown channel data kind: ${String(kind)}`);
}

export function isChannelIndex(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0;
}

export interface EventMessage {
  event: string;
  payload: unknown;
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// An event as the back end sends it: {"event": name, "payload": value}. A missing payload
// reads as null, the back end's unit.
export function decodeEvent(value: unknown): Decoded<EventMessage> {
  if (!isObject(value)) return fail("event is not an object");
  if (typeof value.event !== "string" || value.event === "") return fail("event has no name");
  return ok({ event: value.event, payload: "payload" in value ? value.payload : null });
}

export function parseEventText(text: unknown): Decoded<EventMessage> {
  if (typeof text !== "string") return fail("event text is not a string");
  const parsed = parseJsonText(text);
  return parsed.ok ? decodeEvent(parsed.value) : parsed;
}

// Problems with what the back end sent are logged and the message dropped: there is no
// caller to hand them to.
export function warnDropped(what: string, error: string): void {
  console.warn(`[bridge] dropped ${what}: ${error}`);
}

// A request the bridge makes of its own accord that the back end refused or never answered.
export function warnFailed(what: string, error: string): void {
  console.warn(`[bridge] ${what} failed: ${error}`);
}

// A page handler that throws must not stop the others or the stream it listens to.
export function reportHandlerError(where: string, error: unknown): void {
  console.error(`[bridge] ${where} handler failed:`, error);
}
