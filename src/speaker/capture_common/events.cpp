#include "speaker/capture_common/events.h"

#include "core/debug_text.h"
#include "crash_reporting/crash_reporting.h"
#include "logging/audio_log.h"

namespace speaker::capture_common {
namespace {

void emit_integrity(const App& app, std::string_view source, std::string_view reason,
                    std::string_view message) {
  app.emit(integrity_error_event,
           core::json::write(AudioCaptureIntegrityError{std::string(source), std::string(reason),
                                                        std::string(message), false}));
}

void emit_device_change(const App& app, std::string_view event, std::string_view source) {
  app.emit(event, core::json::write(AudioDeviceChangeEvent{std::string(source)}));
}

}  // namespace

void emit_capture_integrity_error(const App& app, std::string_view source, std::string_view reason,
                                  std::string_view message) {
  logging::write_audio(
      "[audio-integrity] emitting_failure source={} reason={} recoverable=false message={}", source,
      reason, core::debug_text::quoted(message));
  // The code tells a device that never came back (2) from every other cause (3);
  // 1800 and 0 are the report's fixed numbers. The hook sends nothing today.
  const std::string_view code = reason == "device_recovery_timeout" ? "2" : "3";
  (void)crash_reporting::report_failure("audio_capture", reason, "error",
                                        {{"source", std::string(source)}},
                                        {std::string(code), "1800", "0"});
  emit_integrity(app, source, reason, message);
}

void emit_capture_integrity_notice(const App& app, std::string_view source, std::string_view reason,
                                   std::string_view message) {
  logging::write_audio(
      "[audio-integrity] emitting_failure source={} reason={} recoverable=false "
      "reported_by_caller=true message={}",
      source, reason, core::debug_text::quoted(message));
  emit_integrity(app, source, reason, message);
}

void emit_audio_device_change_started(const App& app, std::string_view source) {
  logging::write_audio("[audio-device] capture_reconnecting source={} event={}", source,
                       device_change_started_event);
  emit_device_change(app, device_change_started_event, source);
}

void emit_audio_device_change_recovered(const App& app, std::string_view source) {
  logging::write_audio("[audio-device] capture_reconnected source={} event={}", source,
                       device_change_recovered_event);
  emit_device_change(app, device_change_recovered_event, source);
}

}  // namespace speaker::capture_common
