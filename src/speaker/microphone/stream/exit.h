// How one microphone capture attempt ended, and its debug form for the audio
// log: Stopped, Failed("raw_pcm_stalled"), QueueSaturated { active_for: 2.5s },
// DefaultInputChanged { active_for: 120ms }.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace speaker::microphone::stream {

enum class ExitKind : std::uint8_t { Stopped, Failed, QueueSaturated, DefaultInputChanged };

struct MicCaptureExit {
  ExitKind kind = ExitKind::Stopped;
  std::string_view code;                  // Failed: the reason code (a static text)
  std::chrono::nanoseconds active_for{};  // QueueSaturated, DefaultInputChanged

  static MicCaptureExit stopped() { return {}; }
  static MicCaptureExit failed(std::string_view reason) { return {ExitKind::Failed, reason, {}}; }
  static MicCaptureExit saturated(std::chrono::nanoseconds d) {
    return {ExitKind::QueueSaturated, {}, d};
  }
  static MicCaptureExit input_changed(std::chrono::nanoseconds d) {
    return {ExitKind::DefaultInputChanged, {}, d};
  }
  friend bool operator==(const MicCaptureExit&, const MicCaptureExit&) = default;
};

// A duration as the logs write it: "2.5s", "1.25ms", "7µs", "0ns".
std::string debug_duration(std::chrono::nanoseconds d);

std::string debug_exit(const MicCaptureExit& exit);

}  // namespace speaker::microphone::stream
