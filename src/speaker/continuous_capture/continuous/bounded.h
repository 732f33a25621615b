// Appending to a bounded sample queue that keeps only its most recent samples.
#pragma once
#include <cstdint>
#include <deque>
#include <span>

namespace speaker::continuous_capture::continuous {

// After the call `queue` holds at most `max` samples, the most recent ones in
// order of arrival; max 0 empties it.
void extend_bounded_samples(std::deque<float>& queue, std::span<const float> samples,
                            std::uint64_t max);

}  // namespace speaker::continuous_capture::continuous
