// What a capture attempt hands to its echo-cancelling and voice-processing
// paths, and how the echo-cancelling path ends, so that the attempt can choose
// and supervise paths without knowing how each one works.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/audio_server.h"
#include "speaker/audio_clock/packet_queue.h"
#include "speaker/microphone/startup.h"

namespace speaker::microphone::types {

struct PathArgs {
  std::shared_ptr<audio_clock::AudioPacketQueue> queue;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> echo_cancelled;
  std::shared_ptr<std::atomic<std::uint8_t>> capture_path;
  // Carries the capture's recovery record.
  MicStreamOpened opened;
  // The default input's identity when the attempt began.
  std::optional<std::string> identity;
  // The sound server the attempt uses.
  std::shared_ptr<platform::audio::AudioServer> server;
};

enum class Aec3OutcomeKind : std::uint8_t {
  Unavailable,
  IntegrityFailure,
  DefaultInputChanged,
  Stalled,
  DeviceLost,
  Stopped,
};

struct Aec3Outcome {
  Aec3OutcomeKind kind = Aec3OutcomeKind::Stopped;
  std::string text;  // the reason of Unavailable and IntegrityFailure
};

// "Unavailable", "IntegrityFailure", ...
std::string_view name(Aec3OutcomeKind kind);

}  // namespace speaker::microphone::types
