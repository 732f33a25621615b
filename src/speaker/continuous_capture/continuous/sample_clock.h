// Capture timestamps of system-audio samples: the sample count since the
// stream's first block, at the stream's rate, anchored on the audio clock. Each
// block tells its estimated capture time (read time less the ring's backlog);
// the anchor moves only when the count-based time drifts more than 100 ms from
// it, so a backlog in the ring never delays timestamps and jitter never bends
// them.
#pragma once
#include <cstdint>
#include <cstdlib>

namespace speaker::continuous_capture::continuous {

class SampleClock {
 public:
  static constexpr std::int64_t reanchor_ms = 100;

  explicit SampleClock(std::uint32_t rate) : rate_(rate == 0 ? 1 : rate) {}

  // The block whose first sample is number `count` (from 0) was captured at
  // about `captured_ms`.
  void observe_block(std::uint64_t count, std::int64_t captured_ms) {
    if (!anchored_ || std::llabs(at(count) - captured_ms) > reanchor_ms) {
      anchored_ = true;
      anchor_ms_ = captured_ms;
      anchor_count_ = count;
    }
  }
  // The time of sample number `count`.
  std::int64_t at(std::uint64_t count) const {
    return anchor_ms_ + static_cast<std::int64_t>((count - anchor_count_) * 1000 / rate_);
  }

 private:
  std::uint32_t rate_;
  bool anchored_ = false;
  std::int64_t anchor_ms_ = 0;
  std::uint64_t anchor_count_ = 0;
};

}  // namespace speaker::continuous_capture::continuous
