/*
 * Measures the peak of each channel over the whole buffer, picks the channels above a threshold
 * and averages just those into mono. The microphone entry point uses the relative threshold and
 * may log the peaks through the two formatting helpers, which do no logging themselves.
 */
#include "speaker/downmix/downmix.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "logging/logging.h"

namespace speaker::downmix {

DownmixResult downmix_interleaved_channels(std::span<const float> samples, std::size_t channels,
                                           bool relative) {
  DownmixResult result;
  if (samples.empty()) return result;
  const std::size_t count = std::max<std::size_t>(channels, 1);
  // Mono input is copied through unscaled; its peak serves the activity count alone.
  if (count == 1) {
    float peak = 0.0f;
    for (const float s : samples) peak = std::max(peak, std::abs(s));
    result.mono.assign(samples.begin(), samples.end());
    result.channel_peaks = {peak};
    result.active_channels = peak > activity_floor ? 1 : 0;
    return result;
  }

  // Integer division drops a trailing partial frame. Input shorter than one frame gives empty mono
  // and all-zero peaks.
  const std::size_t frames = samples.size() / count;
  result.channel_peaks.assign(count, 0.0f);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < count; ++c) {
      result.channel_peaks[c] = std::max(result.channel_peaks[c], std::abs(samples[f * count + c]));
    }
  }
  const float loudest = *std::max_element(result.channel_peaks.begin(), result.channel_peaks.end());
  const float scaled = loudest * relative_threshold;
  // With peaks 0.5 and 0.02 the relative threshold is about 0.032, so the second channel is left
  // out and the level is not halved. Without relative, both would pass the floor and be averaged.
  const float threshold = relative && scaled > activity_floor ? scaled : activity_floor;

  std::vector<std::size_t> mixed;
  mixed.reserve(count);
  for (std::size_t c = 0; c < count; ++c) {
    if (result.channel_peaks[c] > threshold) mixed.push_back(c);
  }
  result.active_channels = mixed.size();
  // Near-silent input still needs a divisor above zero, so every channel is mixed, while
  // active_channels keeps the 0 that tells the caller none passed.
  if (mixed.empty()) {
    for (std::size_t c = 0; c < count; ++c) mixed.push_back(c);
  }

  const auto divisor = static_cast<float>(mixed.size());
  result.mono.resize(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (const std::size_t c : mixed) sum += samples[f * count + c];
    result.mono[f] = sum / divisor;
  }
  return result;
}

std::vector<float> downmix_mic_buffer(std::span<const float> samples, std::size_t channels,
                                      std::uint64_t buffer_number) {
  if (samples.empty()) return {};
  // Mono skips the analysis, so it never logs peaks.
  if (channels <= 1) return {samples.begin(), samples.end()};
  DownmixResult result = downmix_interleaved_channels(samples, channels, true);
  if (logging::enabled()) {
    if (auto line = mic_peaks_line(buffer_number, result, channels)) logging::write("{}", *line);
  }
  return std::move(result.mono);
}

std::string format_channel_peaks(std::span<const float> peaks) {
  std::string text;
  for (std::size_t c = 0; c < peaks.size(); ++c) {
    if (c > 0) text += ' ';
    text += fmt::format("ch{}={:.8f}", c, peaks[c]);
  }
  return text;
}

std::optional<std::string> mic_peaks_line(std::uint64_t n, const DownmixResult& result,
                                          std::size_t channels) {
  if (n >= 5 && n % 500 != 0) return std::nullopt;
  return fmt::format("[microphone] raw channel peaks #{} active={}/{} {}", n,
                     result.active_channels, channels, format_channel_peaks(result.channel_peaks));
}

}  // namespace speaker::downmix
