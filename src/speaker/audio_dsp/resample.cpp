#include "speaker/audio_dsp/resample.h"

#include <algorithm>
#include <cmath>

#include "speaker/audio_dsp/kaiser_sinc.h"

namespace speaker::audio_dsp {

std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t rate) {
  std::vector<float> out(chunk_samples, 0.0f);
  if (rate == target_rate) {
    std::copy_n(samples.begin(), std::min(samples.size(), chunk_samples), out.begin());
    return out;
  }
  // A rate of 0 has no positions to interpolate at.
  if (samples.empty() || rate == 0) return out;
  const double ratio = static_cast<double>(rate) / target_rate;
  const auto length =
      static_cast<std::size_t>(std::round(static_cast<double>(samples.size()) / ratio));
  kaiser_sinc::resample(samples, rate, target_rate,
                        std::span<float>(out).first(std::min(length, chunk_samples)));
  return out;
}

}  // namespace speaker::audio_dsp
