// Interleaved multichannel float audio to mono. Not a plain average: channels
// much quieter than the loudest one (a dead or muted capsule of a microphone
// array) are left out, so they do not halve the level.
//
// Pure functions, safe on real-time audio threads: no locks, one allocation
// each for the peaks and the mix. downmix_mic_buffer alone may write an
// application-log line (only while detailed logging is on).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace speaker::downmix {

// A channel counts as active above this level; with `relative` the level is
// raised to -24 dB below the loudest channel when that is higher.
inline constexpr float activity_floor = 1e-5f;
inline constexpr float relative_threshold = 0.063095726f;  // -24 dB

struct DownmixResult {
  std::vector<float> mono;           // one value per whole input frame
  std::vector<float> channel_peaks;  // the largest magnitude per channel
  std::size_t active_channels = 0;   // 0 when none passed (all were mixed then)
};

// `channels` 0 counts as 1. With two or more, a trailing partial frame is
// ignored and the mono value is the mean of the active channels (of all when
// none is active).
DownmixResult downmix_interleaved_channels(std::span<const float> samples, std::size_t channels,
                                           bool relative);

// The microphone's downmix (relative threshold). Buffers 0 to 4 and every
// 500th log their channel peaks to the application log.
std::vector<float> downmix_mic_buffer(std::span<const float> samples, std::size_t channels,
                                      std::uint64_t buffer_number);

// "ch0=0.12500000 ch1=0.00000000": each peak with 8 decimals.
std::string format_channel_peaks(std::span<const float> peaks);

// The log line of downmix_mic_buffer for buffer `n`, when that buffer logs:
// "[microphone] raw channel peaks #{n} active={a}/{c} {peaks}".
std::optional<std::string> mic_peaks_line(std::uint64_t n, const DownmixResult& result,
                                          std::size_t channels);

}  // namespace speaker::downmix
