#include "speaker/audio_state/vad_config.h"

#include <fmt/format.h>

namespace speaker::audio_state {

Status check_memory_bounds(const VadConfig& config) {
  if (config.hop_size == 0 || config.hop_size > max_hop_size) {
    return error(fmt::format("Invalid hop_size: must be 1-{}", max_hop_size));
  }
  // hop_size is at least 1 here, so the division cannot fail and the product
  // is never formed where it could overflow.
  if (config.pre_speech_chunks > max_pre_roll_samples / config.hop_size) {
    return error(
        fmt::format("Invalid pre_speech_chunks: hop_size * pre_speech_chunks must be <= {}",
                    max_pre_roll_samples));
  }
  return {};
}

Status validate_update(const VadConfig& config) {
  if (!(config.sensitivity_rms >= 0.0f && config.sensitivity_rms <= 1.0f)) {
    return error("Invalid sensitivity_rms: must be 0.0-1.0");
  }
  if (config.max_recording_duration_secs > 3600) {
    return error("Invalid max_recording_duration_secs: must be <= 3600 (1 hour)");
  }
  return check_memory_bounds(config);
}

}  // namespace speaker::audio_state
