import { describe, expect, it } from "vitest";
import {
  captureFailureCode,
  dbFailureClass,
  dbNotWritableText,
  hexCodeOf,
  micDegradedCode,
  micMarkerOf,
  sttReasonClass,
  withoutMicMarker,
} from "./start-failures";

describe("classifying a failed start", () => {
  it.each([
    [null, "none"],
    ["", "none"],
    ["auth failed: 503 from upstream", "auth"],
    ["upstream answered 503", "503"],
    ["status 404 not configured", "404"],
    ["request timed out", "timeout"],
    ["Timeout after 8s", "timeout"],
    ["STT base url not configured", "not_configured"],
    ["token missing", "not_configured"],
    ["could not connect", "network"],
    ["dns lookup failed", "network"],
    ["code 200 ok?", "other"],
    ["something odd", "other"],
  ])("the speech-to-text reason %j is %s", (reason, cls) => {
    expect(sttReasonClass(reason)).toBe(cls);
  });

  it.each([
    ["Capture start was cancelled", undefined],
    ["Failed to access system audio: denied", "system_audio_access"],
    ["Ordered audio transport is not healthy", "transport_not_ready"],
    ["Native audio capture lost", "audio_transport"],
    ["unsupported sample rate 44100", "sample_rate"],
    ["Capture already running", "already_running"],
    ["start_meeting_session refused", "meeting_session"],
    ["Microphone did not open within 5 seconds", "microphone"],
    ["mic thread died", "microphone"],
    ["the dynamic effect failed", "other"],
    ["database is locked", "database"],
    ["db probe failed", "database"],
    ["stt socket closed", "stt_connect"],
    ["Transcription service unreachable", "stt_connect"],
    ["first step broke", "other"],
  ])("the capture failure %j has code %s", (message, code) => {
    expect(captureFailureCode(message)).toBe(code);
  });

  it.each([
    ["The local database could not be opened: file is encrypted or wrong key", "key"],
    ["attempt to write a readonly database", "readonly"],
    ["database is locked", "locked"],
    ["disk I/O error", "disk"],
    ["migration 12 failed", "migration"],
    ["The local database could not be opened: unable to open", "open"],
    ["strange", "other"],
  ])("the database failure %j is %s", (message, cls) => {
    expect(dbFailureClass(message)).toBe(cls);
  });

  it.each([
    ["  The local database cannot be written to: full  ", "The local database cannot be written to: full."],
    ["Locked...", "Locked."],
    ["Done.", "Done."],
  ])("the database toast of %j ends in exactly one full stop", (message, sentence) => {
    expect(dbNotWritableText(message)).toBe(
      `${sentence} Nothing has been recorded. Quit and reopen Brisvale, sign in again if asked, and try again.`,
    );
  });

  it("reads and removes the microphone marker", () => {
    const message = "Microphone did not open within 5 seconds [mic_cause=busy hr=0x88890004]";
    expect(micMarkerOf(message)).toEqual({ cause: "busy", code: "0x88890004" });
    expect(withoutMicMarker(message)).toBe("Microphone did not open within 5 seconds");
    expect(micMarkerOf("Microphone did not open")).toBeUndefined();
    expect(hexCodeOf(message)).toBe("0x88890004");
    expect(hexCodeOf("code 0x1234")).toBeUndefined();
  });

  it.each([
    ["Microphone did not produce audio within 5 seconds", "first_audio_timeout"],
    ["No microphone capture is starting", "stopped_before_audio"],
    ["Microphone did not open within 5 seconds", "open_timeout"],
    ["Microphone startup readiness channel closed unexpectedly", "internal_state"],
    ["device vanished", "stream_open_failed"],
  ])("no first microphone audio because %j is %s", (message, code) => {
    expect(micDegradedCode(message)).toBe(code);
  });
});
