#include "speaker/continuous_capture/continuous/bounded.h"

#include <algorithm>

namespace speaker::continuous_capture::continuous {

void extend_bounded_samples(std::deque<float>& queue, std::span<const float> samples,
                            std::uint64_t max) {
  if (max == 0) {
    queue.clear();
    return;
  }
  if (samples.size() >= max) {
    queue.assign(samples.end() - static_cast<std::ptrdiff_t>(max), samples.end());
    return;
  }
  const std::uint64_t total = queue.size() + samples.size();
  if (total > max) {
    const auto excess =
        static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(total - max, queue.size()));
    queue.erase(queue.begin(), queue.begin() + excess);
  }
  queue.insert(queue.end(), samples.begin(), samples.end());
}

}  // namespace speaker::continuous_capture::continuous
