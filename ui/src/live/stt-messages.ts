// What the speech-to-text server sends, read into one shape: heartbeats, capabilities and
// flush answers by their exact beginning, then turn events, errors, partials and finals
// from any of the text layouts the server may use, and plain text that is not JSON.

export type SttMessage =
  | { kind: "heartbeat" }
  | { kind: "caps"; flushHandoff: boolean; flushBoundMs: number | undefined }
  | { kind: "flushed"; seq: number; ok: boolean; reason: string }
  | { kind: "error"; message: string }
  | { kind: "result"; type: string | undefined; text: string; isFinal: boolean };

// A boolean as the server may spell it.
export function readBool(value: unknown): boolean {
  if (typeof value === "boolean") return value;
  if (typeof value === "string") {
    const t = value.trim().toLowerCase();
    if (t === "true" || t === "1") return true;
    if (t === "false" || t === "0" || t === "") return false;
    return true;
  }
  if (typeof value === "number") return value !== 0;
  return Boolean(value);
}

const firstPresent = (o: Record<string, unknown>, keys: string[]): unknown => {
  for (const key of keys) if (key in o) return o[key];
  return undefined;
};

function asText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return value === undefined || value === null ? "" : JSON.stringify(value);
}

const activeKeys = [
  "active_text",
  "activeText",
  "active",
  "text",
  "transcript",
  "transcription",
  "result",
  "output",
  "message",
  "content",
];
const finalKeys = ["is_final", "isFinal", "final"];
const splitKeys = ["fixed_text", "fixedText", "active_text", "activeText", "fixed", "active"];

function transcriptOf(o: Record<string, unknown>): { text: string; isFinal: boolean } {
  const channel = o.channel;
  if (typeof channel === "object" && channel !== null) {
    const alternatives = (channel as Record<string, unknown>).alternatives;
    if (Array.isArray(alternatives) && alternatives.length > 0) {
      const first = alternatives[0] as Record<string, unknown> | null;
      return { text: asText(first?.transcript), isFinal: o.is_final === true };
    }
  }
  const active = asText(firstPresent(o, activeKeys));
  const finalValue = firstPresent(o, finalKeys);
  if (splitKeys.some((key) => key in o)) {
    const fixed = asText(firstPresent(o, ["fixed_text", "fixedText", "fixed"]));
    const text = `${fixed} ${active}`.replace(/\s+/g, " ").trim();
    return { text, isFinal: finalValue === undefined ? false : readBool(finalValue) };
  }
  return { text: active, isFinal: finalValue === undefined ? active !== "" : readBool(finalValue) };
}

function errorOf(o: Record<string, unknown>): string | undefined {
  if (!("error" in o) || o.error === undefined || o.error === null || o.error === false) return undefined;
  const e = o.error;
  if (typeof e === "object" && typeof (e as Record<string, unknown>).message === "string") {
    return (e as Record<string, string>).message;
  }
  return typeof e === "string" ? e : JSON.stringify(e);
}

export function parseSttMessage(raw: string): SttMessage {
  if (raw.startsWith('{"type":"hb"')) return { kind: "heartbeat" };
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    const text = raw.trim();
    return { kind: "result", type: undefined, text, isFinal: /[.!?]$/.test(text) };
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    const text = asText(value).trim();
    return { kind: "result", type: undefined, text, isFinal: text !== "" };
  }
  const o = value as Record<string, unknown>;
  if (raw.startsWith('{"type":"caps"')) {
    const bound =
      typeof o.flush_bound_ms === "number" && Number.isFinite(o.flush_bound_ms) ? o.flush_bound_ms : undefined;
    return { kind: "caps", flushHandoff: o.flush_handoff === true, flushBoundMs: bound };
  }
  if (raw.startsWith('{"type":"flushed"') && typeof o.seq === "number") {
    return { kind: "flushed", seq: o.seq, ok: o.ok === true, reason: typeof o.reason === "string" ? o.reason : "" };
  }
  const error = errorOf(o);
  if (error !== undefined) return { kind: "error", message: error };
  const { text, isFinal } = transcriptOf(o);
  return { kind: "result", type: typeof o.type === "string" ? o.type : undefined, text, isFinal };
}
