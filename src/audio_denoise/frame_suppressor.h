// The frame-level noise suppressor under the streaming denoiser: 10 ms frames
// of 480 samples at 48 kHz, values on the 16-bit scale (-32767 ... 32767), in
// and out. speex_suppressor() is the one in use: speexdsp's preprocessor with
// denoising on and its gain control, voice detection and dereverberation off.
//
// A suppressor keeps the noise estimate of its stream; one thread at a time.
#pragma once
#include <cstddef>
#include <memory>
#include <span>

namespace audio_denoise {

inline constexpr std::size_t frame_samples = 480;
inline constexpr unsigned frame_rate = 48'000;

class FrameSuppressor {
 public:
  virtual ~FrameSuppressor() = default;
  // Suppresses one frame of frame_samples values; `out` may alias `in`.
  virtual void process(std::span<const float, frame_samples> in,
                       std::span<float, frame_samples> out) = 0;
};

std::unique_ptr<FrameSuppressor> speex_suppressor();

}  // namespace audio_denoise
