// Level adjustment of quiet streaming chunks in continuous capture, before
// they are tagged and sent: chunks whose RMS lies strictly between 0.001 and
// 0.01 are raised towards 0.05 (at most threefold); silence and normal levels
// pass unchanged. Pure function on the calling thread.
#pragma once
#include <span>
#include <vector>

namespace speaker::continuous_capture::continuous::encoding {

inline constexpr float quiet_rms_low = 0.001f;
inline constexpr float quiet_rms_high = 0.01f;
inline constexpr float quiet_target_rms = 0.05f;
inline constexpr float quiet_max_gain = 3.0f;

// A new vector of the same length, samples clamped to [-1, 1] when raised.
std::vector<float> normalize_streaming_chunk(std::span<const float> samples);

}  // namespace speaker::continuous_capture::continuous::encoding
