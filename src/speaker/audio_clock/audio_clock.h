// The audio clock: the one time base of every capture timestamp, PCM frame time
// and acknowledgement lag. It reads as Unix-epoch milliseconds but never goes
// backwards: the wall clock is read once, at the first use, and from then on
// only the monotonic clock's elapsed time is added to it, so a wall-clock change
// (a user, NTP) never moves audio time.
//
// Any thread; nothing blocks or fails. The process-wide clock is fixed under a
// once-guard at the first call of now_ms(), so every reader sees one base.
//
//   const std::int64_t stamp = speaker::audio_clock::now_ms();
#pragma once
#include <cstdint>

#include "core/clock.h"

namespace speaker::audio_clock {

class AudioClock {
 public:
  // Reads `clock`'s wall time, then its monotonic time as the origin. `clock`
  // must outlive this object.
  explicit AudioClock(const core::clock::Clock& clock);

  // base_ms() plus the whole milliseconds elapsed on the monotonic clock since
  // the origin (truncated).
  std::int64_t now_ms() const;
  // The wall time at creation, in milliseconds since the Unix epoch.
  std::int64_t base_ms() const { return base_ms_; }

 private:
  const core::clock::Clock* clock_;
  std::int64_t base_ms_;
  core::clock::MonoTime origin_;
};

// The process's audio clock on the real clocks, created at the first call.
const AudioClock& process_clock();

// process_clock().now_ms().
std::int64_t now_ms();

}  // namespace speaker::audio_clock
