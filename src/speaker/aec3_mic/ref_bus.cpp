#include "speaker/aec3_mic/ref_bus.h"

#include <utility>

namespace speaker::aec3_mic {

std::atomic<bool> AEC3_ACTIVE{false};

namespace {

// Blocks that met a busy bus wait here, on the publishing thread, for its next
// turn: dropped, they would put the reference permanently behind the echo it
// has to match.
struct Carry {
  std::deque<RefChunk> chunks;
  std::size_t total = 0;
};

Carry& carry() {
  thread_local Carry held;
  return held;
}

}  // namespace

RefBus& ref_bus() {
  static RefBus* const bus = new RefBus();  // outlives the audio threads
  return *bus;
}

void publish_reference(std::span<const float> samples, std::uint32_t rate, std::size_t channels) {
  if (samples.empty() || rate == 0) return;
  if (!AEC3_ACTIVE.load()) {
    if (!carry().chunks.empty()) carry() = {};
    return;
  }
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
  std::deque<RefChunk>& carried = carry().chunks;
  std::size_t& carried_total = carry().total;
  RefBus& bus = ref_bus();
  std::unique_lock lock(bus.mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    carried_total += chunk.samples.size();
    carried.push_back(std::move(chunk));
    while (carried_total > ref_bus_capacity && carried.size() > 1) {
      carried_total -= carried.front().samples.size();
      carried.pop_front();
    }
    return;
  }
  auto append = [&bus](RefChunk&& next) {
    const std::size_t length = next.samples.size();
    while (bus.total + length > ref_bus_capacity && !bus.chunks.empty()) {
      bus.total -= bus.chunks.front().samples.size();
      bus.chunks.pop_front();
    }
    bus.chunks.push_back(std::move(next));
    bus.total += length;
  };
  for (RefChunk& waiting : carried) append(std::move(waiting));
  carried.clear();
  carried_total = 0;
  append(std::move(chunk));
}

std::deque<RefChunk> take_reference() {
  RefBus& bus = ref_bus();
  // The empty queue is made before locking, so the lock is held only for the
  // swap and a publisher rarely finds the bus busy.
  std::deque<RefChunk> taken;
  {
    std::lock_guard lock(bus.mutex);
    taken.swap(bus.chunks);
    bus.total = 0;
  }
  return taken;
}

void clear_reference() { take_reference(); }

}  // namespace speaker::aec3_mic
