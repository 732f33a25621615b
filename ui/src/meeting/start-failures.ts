// How a failed meeting start is described: the class of a speech-to-text health reason, of
// a database failure and of a capture failure (the codes problem reports carry), the
// microphone failure marker, and the texts shown for them.
export const micAccessTitle = "Microphone access needed";
export const sttUnreachableError =
  "Speech-to-text service is not reachable right now. Please check your connection and try again.";
export const sttCheckError = "Unable to verify speech-to-text availability. Please check your connection or try again.";
export const cancelledError = "Capture start was cancelled";
export const blockingMicStatuses = new Set(["blocked", "no_device", "in_use"]);

// The reason class of an unhealthy speech-to-text answer; "auth" is never reported.
export function sttReasonClass(reason: string | null | undefined): string {
  const text = (reason ?? "").trim().toLowerCase();
  if (text === "") return "none";
  if (text.startsWith("auth failed")) return "auth";
  const status = /\b([45]\d\d)\b/.exec(text);
  if (status !== null) return status[1] as string;
  if (text.includes("timed out") || text.includes("timeout")) return "timeout";
  if (text.includes("not configured") || text.includes("missing")) return "not_configured";
  if (text.includes("connect") || text.includes("network") || text.includes("dns")) return "network";
  return "other";
}

export function dbFailureClass(message: string): string {
  const text = message.toLowerCase();
  if (/\bkey\b/.test(text)) return "key";
  if (text.includes("readonly") || text.includes("read-only") || text.includes("read only")) return "readonly";
  if (text.includes("locked") || text.includes("busy")) return "locked";
  if (text.includes("disk") || text.includes("no space")) return "disk";
  if (text.includes("migration")) return "migration";
  if (text.includes("open")) return "open";
  return "other";
}

export function dbNotWritableText(message: string): string {
  const sentence = `${message.trim().replace(/\.+$/, "")}.`;
  return `${sentence} Nothing has been recorded. Quit and reopen Brisvale, sign in again if asked, and try again.`;
}

// The code of a failed start, from its lower-cased message; undefined: no report.
export function captureFailureCode(message: string): string | undefined {
  const text = message.toLowerCase();
  const rules: [RegExp, string | undefined][] = [
    [/cancel/, undefined],
    [/failed to access system audio/, "system_audio_access"],
    [/ordered audio transport/, "transport_not_ready"],
    [/audio delivery|binary audio transport|native audio capture lost/, "audio_transport"],
    [/sample rate/, "sample_rate"],
    [/already running/, "already_running"],
    [/meeting session|start_meeting_session/, "meeting_session"],
    [/microphone|\bmic\b/, "microphone"],
    [/database|\bdb\b/, "database"],
    [/\bstt\b|websocket|speech-to-text|transcription service/, "stt_connect"],
  ];
  for (const [pattern, code] of rules) if (pattern.test(text)) return code;
  return "other";
}

export const hexCodeOf = (message: string): string | undefined => /0x[0-9a-fA-F]{8}/.exec(message)?.[0];

export interface MicMarker {
  cause: string;
  code: string;
}

const markerPattern = /\s*\[mic_cause=([^\s\]]*) hr=([^\]\s]*)\]/;

export function micMarkerOf(message: string): MicMarker | undefined {
  const m = markerPattern.exec(message);
  return m === null ? undefined : { cause: m[1] as string, code: m[2] as string };
}

export const withoutMicMarker = (message: string): string => message.replace(markerPattern, "").trim();

// Why the first microphone audio did not come, for the degraded report.
export function micDegradedCode(message: string): string {
  const text = message.toLowerCase().replace(/_/g, " ");
  if (text.includes("did not produce audio") || text.includes("first audio")) return "first_audio_timeout";
  if (text.includes("stopped before") || text.includes("no microphone capture is starting"))
    return "stopped_before_audio";
  if (text.includes("did not open") || text.includes("open timeout")) return "open_timeout";
  if (text.includes("channel closed") || text.includes("internal state")) return "internal_state";
  return "stream_open_failed";
}
