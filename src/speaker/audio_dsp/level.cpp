#include "speaker/audio_dsp/level.h"

#include <algorithm>
#include <cmath>

namespace speaker::audio_dsp {

bool is_digital_silence(std::span<const float> samples) {
  // A comparison with not-a-number is false: such a sample passes as silent.
  return std::none_of(samples.begin(), samples.end(),
                      [](float s) { return std::abs(s) >= digital_silence_limit; });
}

float limit(float y) {
  const float magnitude = std::abs(y);
  if (magnitude <= limiter_knee) return y;
  const float room = 1.0f - limiter_knee;
  const float limited = limiter_knee + room * std::tanh((magnitude - limiter_knee) / room);
  return std::copysign(limited, y);
}

std::vector<float> normalize_audio_level(std::span<const float> samples, float target_rms) {
  if (samples.empty()) return {};
  float sum = 0.0f;
  for (const float s : samples) sum += s * s;
  const float rms = std::sqrt(sum / static_cast<float>(samples.size()));
  if (rms < silence_rms) return {samples.begin(), samples.end()};
  const float gain = std::min(target_rms / rms, max_gain);
  std::vector<float> out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(),
                 [gain](float s) { return limit(s * gain); });
  return out;
}

}  // namespace speaker::audio_dsp
