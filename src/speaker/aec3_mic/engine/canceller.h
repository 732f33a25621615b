// The echo canceller behind the software echo-cancelling microphone path: 10 ms
// frames of 16 kHz mono, the far-end (render) frame pushed before the matching
// microphone (capture) frame is processed. The capture signal is high-passed
// first; noise suppression and gain control stay off.
//
// The implementation is speexdsp's multi-delay block-frequency echo canceller
// followed by its residual-echo suppressor (make_speex_canceller), with the
// reference first aligned to the echo's measured lag (ReferenceAligner). One
// canceller belongs to one engine thread.
#pragma once
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace speaker::aec3_mic::engine {

inline constexpr std::size_t frame_samples = 160;
inline constexpr std::uint32_t engine_rate = 16000;

class EchoCanceller {
 public:
  virtual ~EchoCanceller() = default;
  virtual Status push_render(std::span<const float> frame) = 0;
  // Writes the cleaned frame to `out`; false when the frame gave no output.
  virtual Result<bool> process_capture(std::span<const float> frame, std::span<float> out) = 0;
  // The metrics reports gathered since the last pull, in debug form.
  virtual std::vector<std::string> pull_metrics() = 0;
};

// Fails with the reason when the canceller cannot be made. `filter_samples`:
// the echo tail the filter covers. `align_reference`: delay the reference to
// follow the measured echo lag (ReferenceAligner) before the filter.
Result<std::unique_ptr<EchoCanceller>> make_speex_canceller(std::size_t filter_samples = 2048,
                                                            bool align_reference = true);

// A second-order high-pass (Butterworth, 80 Hz at 16 kHz), state carried across
// frames.
class HighPass {
 public:
  HighPass();
  void process(std::span<const float> in, std::span<float> out);

 private:
  double b0_, b1_, b2_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

}  // namespace speaker::aec3_mic::engine
