/*
 * Provides audio timestamps from one wall-clock reading plus monotonic elapsed time.
 */
#include "speaker/audio_clock/audio_clock.h"

#include <chrono>

namespace speaker::audio_clock {

AudioClock::AudioClock(const core::clock::Clock& clock)
    : clock_(&clock), base_ms_(clock.unix_millis()), origin_(clock.monotonic_now()) {}

std::int64_t AudioClock::now_ms() const {
  const auto elapsed = clock_->monotonic_now() - origin_;
  // Truncates only the elapsed part: a base of 1000 and 2.9 ms elapsed give 1002.
  return base_ms_ + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

const AudioClock& process_clock() {
  static const AudioClock clock(core::clock::system_clock());
  return clock;
}

std::int64_t now_ms() { return process_clock().now_ms(); }

}  // namespace speaker::audio_clock
