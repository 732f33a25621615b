// The system-audio read callback's downmix, without allocation: interleaved
// frames to mono the way speaker::downmix::downmix_interleaved_channels does
// without its relative threshold (channels above 1e-5 are averaged; all of them
// when none is). A block whose length is not a whole number of frames, or of one
// channel, passes through unchanged.
#pragma once
#include <cstddef>
#include <span>

namespace speaker::system_input {

// The most channels mixed; a block with more passes through unchanged.
inline constexpr std::size_t max_mix_channels = 32;

// Writes the mono samples into `out` (at least samples.size() long); returns
// how many were written.
std::size_t mix_to_mono(std::span<const float> samples, std::size_t channels,
                        std::span<float> out) noexcept;

}  // namespace speaker::system_input
