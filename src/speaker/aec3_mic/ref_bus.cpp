#include "speaker/aec3_mic/ref_bus.h"

#include <utility>

namespace speaker::aec3_mic {

std::atomic<bool> AEC3_ACTIVE{false};

RefBus& ref_bus() {
  static RefBus* const bus = new RefBus();  // outlives the audio threads
  return *bus;
}

void publish_reference(std::span<const float> samples, std::uint32_t rate, std::size_t channels) {
  if (samples.empty() || rate == 0 || !AEC3_ACTIVE.load()) return;
  RefChunk chunk;
  chunk.sample_rate = rate;
  if (channels > 1) {
    // A trailing partial frame is summed and divided by the full channel count.
    chunk.samples.reserve((samples.size() + channels - 1) / channels);
    for (std::size_t start = 0; start < samples.size(); start += channels) {
      float sum = 0.0f;
      for (std::size_t c = start; c < start + channels && c < samples.size(); ++c)
        sum += samples[c];
      chunk.samples.push_back(sum / static_cast<float>(channels));
    }
  } else {
    chunk.samples.assign(samples.begin(), samples.end());
  }
  RefBus& bus = ref_bus();
  std::unique_lock lock(bus.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const std::size_t length = chunk.samples.size();
  while (bus.total + length > ref_bus_capacity && !bus.chunks.empty()) {
    bus.total -= bus.chunks.front().samples.size();
    bus.chunks.pop_front();
  }
  bus.chunks.push_back(std::move(chunk));
  bus.total += length;
}

std::deque<RefChunk> take_reference() {
  RefBus& bus = ref_bus();
  std::lock_guard lock(bus.mutex);
  bus.total = 0;
  return std::exchange(bus.chunks, {});
}

void clear_reference() { take_reference(); }

}  // namespace speaker::aec3_mic
