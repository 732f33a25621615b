// The echo canceller's reference: what the computer plays, handed from the
// system-audio read callback to the microphone's echo-cancelling engine. The
// callback publishes each block without waiting, and only while an engine runs
// (AEC3_ACTIVE); a block that finds the bus busy is kept by the publishing
// thread and queued, in order, at its next publish (a lost block would shift
// the reference against the echo for good). The bus keeps at most 96000
// samples, dropping the oldest chunks first. The engine moves the queue out.
//
// Any thread. publish_reference() never waits for a lock.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace speaker::aec3_mic {

struct RefChunk {
  std::vector<float> samples;  // mono
  std::uint32_t sample_rate = 0;
};

inline constexpr std::size_t ref_bus_capacity = 96000;

struct RefBus {
  std::mutex mutex;
  std::deque<RefChunk> chunks;  // oldest first; guarded by mutex
  std::size_t total = 0;        // samples in chunks; guarded by mutex
};

// True while an echo-cancelling engine runs.
extern std::atomic<bool> AEC3_ACTIVE;

// The process's bus, created at first use.
RefBus& ref_bus();

// Mono (or interleaved, averaged per frame) samples at `rate`. Does nothing for
// no samples, rate 0 or while AEC3_ACTIVE is false.
void publish_reference(std::span<const float> samples, std::uint32_t rate, std::size_t channels);

// Moves every queued chunk out (waiting for the lock).
std::deque<RefChunk> take_reference();
// Empties the bus (the engine does at its start and end).
void clear_reference();

}  // namespace speaker::aec3_mic
