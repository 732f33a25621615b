// A fixed-ratio FFT resampler to 16 kHz for one channel. With g the greatest
// common divisor of the input rate and 16,000, every block of rate / g input
// frames gives exactly 16,000 / g output frames: the block is zero-padded to
// twice its length, transformed, filtered by a windowed-sinc low-pass (its
// cutoff scaled by out / in when the rate goes down), cut or padded to the
// output's spectrum size, transformed back, and overlap-added with the tail of
// the previous block. The last short block is zero-padded, and nothing is
// trimmed: n input frames give ceil(n / in) × out frames, the filter's delay at
// the front.
//
// Computation on the caller's thread. Each thread keeps the filter and
// transform tables of the last rate it resampled (when that rate's blocks
// are small enough to batch), so a run of calls at one rate builds them once;
// no signal state outlives a call, so the output depends only on the call's
// samples and rate.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace speaker_verification::resampling {

inline constexpr std::uint32_t target_rate = 16'000;
inline constexpr std::uint32_t max_input_rate = 384'000;

struct BlockSizes {
  std::uint32_t in = 0;
  std::uint32_t out = 0;
};

// The block sizes for `rate` → 16 kHz; an error for a rate of 0 or above
// max_input_rate.
Result<BlockSizes> block_sizes(std::uint32_t rate);

// `samples` (mono, at `rate`) at 16 kHz. Errors come only from the rate: the
// text from block_sizes().
Result<std::vector<float>> to_16k(std::span<const float> samples, std::uint32_t rate);

}  // namespace speaker_verification::resampling
