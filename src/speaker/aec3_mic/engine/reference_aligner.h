// Delays the far-end reference before the canceller so the echo keeps the
// place in the canceller's filter that it has learned.
//
// The reference reaches the engine through the reference bus and the
// microphone through its own stream; the lag between them steps when a block
// is lost on either side and creeps while the sound server adjusts a stream's
// rate. The canceller's filter must learn the room again after every step,
// and a creep of a sample a second turns the phase of the upper speech band
// faster than it can follow. The aligner watches the lag (DelayEstimator) and:
//   - at the first confirmed lag, delays the reference so the echo sits
//     `target` samples behind it;
//   - when the confirmed lag steps by `step` samples or more, moves the delay
//     by the same amount at once;
//   - follows smaller moves smoothly, to a fraction of a sample, through a
//     windowed-sinc fractional delay, so the echo stays where the filter has
//     it while the clocks creep.
// Until a lag is confirmed the reference passes undelayed.
//
// No allocation after construction; one aligner belongs to one thread.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "speaker/aec3_mic/engine/delay_estimator.h"

namespace speaker::aec3_mic::engine {

struct AlignerConfig {
  std::size_t max_lag = 5120;  // 320 ms
  std::size_t target = 320;    // 20 ms
  std::size_t step = 16;       // 1 ms
  // Share of the remaining difference taken per frame while following.
  double follow_rate = 0.02;
};

class ReferenceAligner {
 public:
  explicit ReferenceAligner(AlignerConfig config = {});

  // One 160-sample step: the reference and the (high-passed) microphone frame
  // of the same moment. Returns the reference frame to give the canceller;
  // valid until the next call.
  std::span<const float> align(std::span<const float> render, std::span<const float> capture);

  // The delay added to the reference, in samples (0 before the first lag).
  double shift() const { return shift_; }
  // How many times the delay has stepped.
  std::uint64_t steps() const { return steps_; }
  const DelayEstimator& estimator() const { return estimator_; }

 private:
  void follow();
  void render_delayed();

  AlignerConfig config_;
  DelayEstimator estimator_;
  std::vector<float> history_;  // the reference, oldest first
  std::size_t history_len_;
  std::array<float, 160> out_{};
  std::uint64_t seen_changes_ = 0;
  bool anchored_ = false;
  double shift_ = 0;
  double residual_ = 0;  // where the filter has the echo behind the reference
  std::uint64_t steps_ = 0;
};

}  // namespace speaker::aec3_mic::engine
