#include "speaker/continuous_capture/continuous/state.h"

#include <cmath>

#include "logging/audio_log.h"

namespace speaker::continuous_capture::continuous::state {

bool StreamHealth::check_timeout(std::uint64_t chunks_sent, MonoTime now) {
  if (chunks_sent == 0) {
    consecutive_timeouts = 0;
    return false;
  }
  if (now - last_chunk_at <= chunk_timeout) {
    // Only a delivery clears the count: the loop checks far more often than
    // every 0.5 s, so a recent timeout must not clear it, or a dead stream
    // would never reach ten.
    if (last_chunk_was_delivery) consecutive_timeouts = 0;
    return false;
  }
  ++consecutive_timeouts;
  if (consecutive_timeouts < max_consecutive_timeouts) {
    last_chunk_at = now;
    last_chunk_was_delivery = false;
    return false;
  }
  return true;
}

bool StreamHealth::observe_sample(std::string_view output_device_uid, float sample, MonoTime now,
                                  const OutputChangedFrom& changed_from) {
  if (std::abs(sample) > zero_threshold) {  // not-a-number counts as silent
    last_nonzero_at = now;
    return false;
  }
  const auto silent = now - last_nonzero_at;
  if (silent >= zero_restart_after && now - last_device_check_at >= std::chrono::seconds(1)) {
    last_device_check_at = now;
    if (changed_from(output_device_uid)) {
      logging::write_audio(
          "[speaker-capture] device_change_detected trigger=zero_samples since_nonzero_ms={}",
          std::chrono::duration_cast<std::chrono::milliseconds>(silent).count());
      return true;
    }
  }
  return false;
}

}  // namespace speaker::continuous_capture::continuous::state
