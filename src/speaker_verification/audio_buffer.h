// The rolling verification buffer: short WAV chunks from the web interface,
// each preprocessed to 16 kHz mono on its own, collected until 5 s (80,000
// samples) are held; then everything held is handed out at once and a copy is
// kept as the last drained window, which a following enrolment can take.
//
// A gap of more than 10,000 ms (on the injected monotonic clock) since the
// previous push drops what is held. Preprocessing runs before the lock; the
// buffer's lock is held for the stale check, the append and the drain, and is
// always taken before the last-drained lock. Any thread; nothing blocks for
// long. process_buffer() is the process's one buffer; tests make their own.
#pragma once
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clock.h"
#include "core/result.h"

namespace speaker_verification::audio_buffer {

inline constexpr std::size_t ready_samples = 80'000;
inline constexpr std::int64_t stale_gap_ms = 10'000;
inline constexpr std::size_t first_reservation = 160'000;

struct Buffering {
  float accumulated_seconds = 0;
};
struct Ready {
  std::vector<float> samples;
};
using PushOutcome = std::variant<Buffering, Ready>;

class RollingBuffer {
 public:
  explicit RollingBuffer(const core::clock::Clock& clock = core::clock::system_clock())
      : clock_(clock) {}

  // Preprocesses `base64_wav` (its error returned unchanged, nothing touched),
  // then appends it; see the file comment.
  Result<PushOutcome> push_audio_chunk(std::string_view base64_wav);
  // Appends already preprocessed samples.
  PushOutcome push_samples(std::vector<float> samples);
  // The copy of the last drained window, removed from the slot.
  std::optional<std::vector<float>> take_last_drained();
  // Drops the held samples and the last drained copy.
  void reset();

 private:
  struct State {
    std::vector<float> samples;
    core::clock::MonoTime last_push_at;
  };
  const core::clock::Clock& clock_;
  std::mutex buffer_mutex_;
  std::optional<State> state_;  // guarded by buffer_mutex_
  std::mutex drained_mutex_;
  std::optional<std::vector<float>> last_drained_;  // guarded by drained_mutex_
};

RollingBuffer& process_buffer();

// The process buffer's operations.
Result<PushOutcome> push_audio_chunk(std::string_view base64_wav);
std::optional<std::vector<float>> take_last_drained();

}  // namespace speaker_verification::audio_buffer
