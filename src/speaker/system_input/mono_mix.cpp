/*
 * Finds each channel's peak over the block, picks the channels above the floor and averages those
 * frame by frame. The choice is made anew at every call, so the divisor can differ between blocks.
 */
#include "speaker/system_input/mono_mix.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace speaker::system_input {

namespace {
constexpr float kActivityFloor = 1e-5f;
}

std::size_t mix_to_mono(std::span<const float> samples, std::size_t channels,
                        std::span<float> out) noexcept {
  if (channels < 2 || channels > max_mix_channels || samples.size() % channels != 0) {
    std::copy(samples.begin(), samples.end(), out.begin());
    return samples.size();
  }
  const std::size_t frames = samples.size() / channels;
  std::array<float, max_mix_channels> peaks{};
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t c = 0; c < channels; ++c)
      peaks[c] = std::max(peaks[c], std::abs(samples[f * channels + c]));
  std::array<std::size_t, max_mix_channels> mixed{};
  std::size_t count = 0;
  // With stereo peaks of 0.5 and 0, only the first channel is picked and the divisor is 1, so it
  // keeps its level instead of being halved.
  for (std::size_t c = 0; c < channels; ++c)
    if (peaks[c] > kActivityFloor) mixed[count++] = c;
  // Without this fallback a silent block would divide 0 by 0 and yield NaN.
  if (count == 0)
    for (std::size_t c = 0; c < channels; ++c) mixed[count++] = c;
  const auto divisor = static_cast<float>(count);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i) sum += samples[f * channels + mixed[i]];
    out[f] = sum / divisor;
  }
  return frames;
}

}  // namespace speaker::system_input
