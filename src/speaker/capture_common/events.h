// The three situations every capture path reports to the interface the same
// way: audio that can no longer be delivered whole ("audio-capture-integrity-error"),
// and a device change that capture is recovering from and has recovered from
// ("audio-device-change-started", "audio-device-change-recovered"). Each
// operation writes one audio-log line, then emits its event; nothing is reported
// to the caller. Stateless: any thread, the capture threads included.
//
// Sources: the integrity event names the microphone "mic", the device-change
// events name it "microphone"; system audio is "speaker" in both.
#pragma once
#include <string>
#include <string_view>

#include "core/json.h"
#include "speaker/capture_common/app.h"

namespace speaker::capture_common {

inline constexpr std::string_view integrity_error_event = "audio-capture-integrity-error";
inline constexpr std::string_view device_change_started_event = "audio-device-change-started";
inline constexpr std::string_view device_change_recovered_event = "audio-device-change-recovered";

// The integrity event's payload; recoverable is always false.
struct AudioCaptureIntegrityError {
  std::string source;
  std::string reason;
  std::string message;
  bool recoverable = false;
};

constexpr auto json_record(core::json::Tag<AudioCaptureIntegrityError>) {
  using core::json::field;
  return core::json::record<AudioCaptureIntegrityError>(
      "AudioCaptureIntegrityError", field<&AudioCaptureIntegrityError::source>("source"),
      field<&AudioCaptureIntegrityError::reason>("reason"),
      field<&AudioCaptureIntegrityError::message>("message"),
      field<&AudioCaptureIntegrityError::recoverable>("recoverable"));
}

struct AudioDeviceChangeEvent {
  std::string source;
};

constexpr auto json_record(core::json::Tag<AudioDeviceChangeEvent>) {
  using core::json::field;
  return core::json::record<AudioDeviceChangeEvent>(
      "AudioDeviceChangeEvent", field<&AudioDeviceChangeEvent::source>("source"));
}

// Audio-log line, failure report, event.
void emit_capture_integrity_error(const App& app, std::string_view source, std::string_view reason,
                                  std::string_view message);
// Audio-log line (reported_by_caller=true) and event, without a failure report:
// for callers that report the failure themselves.
void emit_capture_integrity_notice(const App& app, std::string_view source, std::string_view reason,
                                   std::string_view message);
void emit_audio_device_change_started(const App& app, std::string_view source);
void emit_audio_device_change_recovered(const App& app, std::string_view source);

}  // namespace speaker::capture_common
