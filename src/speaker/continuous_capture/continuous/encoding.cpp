#include "speaker/continuous_capture/continuous/encoding.h"

#include <algorithm>
#include <cmath>

namespace speaker::continuous_capture::continuous::encoding {

std::vector<float> normalize_streaming_chunk(std::span<const float> samples) {
  std::vector<float> out(samples.begin(), samples.end());
  if (samples.empty()) return out;
  float sum = 0.0f;
  for (const float s : samples) sum += s * s;
  const float rms = std::sqrt(sum / static_cast<float>(samples.size()));
  if (!(rms > quiet_rms_low && rms < quiet_rms_high)) return out;
  const float gain = std::min(quiet_target_rms / rms, quiet_max_gain);
  for (float& s : out) s = std::clamp(s * gain, -1.0f, 1.0f);
  return out;
}

}  // namespace speaker::continuous_capture::continuous::encoding
