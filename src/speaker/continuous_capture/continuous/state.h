// The health watch of one continuous-capture run: a stream that delivers no
// 16 kHz chunk for ten 0.5 s timeouts in a row (about 5 s, however often the
// loop checks) must be reopened (silent stream), and
// 3 s of pure silence (samples at or below 1e-5) on an output that is no longer
// the default must be reopened on the new one (device changed; compared at most
// once a second). Silence on an unchanged output never restarts a run.
//
// Owned by the run's task. Times come from the caller (the run reads its clock
// once per block), so a block's samples share one instant.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/clock.h"

namespace speaker::continuous_capture::continuous::state {

using core::clock::MonoTime;

// True when the default output is no longer `uid` (false when unreadable).
using OutputChangedFrom = std::function<bool(std::string_view uid)>;

struct StreamHealth {
  StreamHealth(MonoTime now, MonoTime loop_started)
      : last_chunk_at(now), last_nonzero_at(loop_started), last_device_check_at(loop_started) {}

  // Once per loop iteration before the wait: true when the run must restart.
  bool check_timeout(std::uint64_t chunks_sent, MonoTime now);
  // For every sample: true when the run must restart on a changed output.
  bool observe_sample(std::string_view output_device_uid, float sample, MonoTime now,
                      const OutputChangedFrom& changed_from);
  // After a streaming step that delivered chunks.
  void record_delivery(MonoTime now) {
    last_chunk_at = now;
    last_chunk_was_delivery = true;
  }

  MonoTime last_chunk_at;
  bool last_chunk_was_delivery = true;  // false after a timeout moved last_chunk_at
  std::chrono::nanoseconds chunk_timeout = std::chrono::milliseconds(500);
  MonoTime last_nonzero_at;
  MonoTime last_device_check_at;
  std::chrono::nanoseconds zero_restart_after = std::chrono::seconds(3);
  std::uint32_t consecutive_timeouts = 0;
  std::uint32_t max_consecutive_timeouts = 10;
  float zero_threshold = 1e-5f;
};

}  // namespace speaker::continuous_capture::continuous::state
