// The streaming denoiser of system-audio capture: captured audio at the
// device's rate in, denoised 16 kHz audio out in the 512-sample chunks the
// speech tagger and transcription consume.
//
// Each call's samples are resampled on their own to 48 kHz (no filter state
// carries over between calls), cut into 480-sample frames for the frame
// suppressor, and each denoised frame is resampled to 160 samples at 16 kHz.
// The first frame passes unprocessed (the suppressor has no noise estimate yet)
// but still teaches the suppressor. flush() ends the stream: the rest short of
// a frame goes straight to 16 kHz and the last chunk is zero-filled.
//
// Owned by one capture loop; one thread at a time; never blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "audio_denoise/frame_suppressor.h"

namespace audio_denoise {

inline constexpr std::size_t chunk_samples = 512;
inline constexpr std::uint32_t output_rate = 16'000;

// Exactly `length` samples of `samples` (at `from` Hz) at `to` Hz: equal rates
// copy, cut or zero-fill; otherwise the windowed-sinc kernel of the audio
// resamplers, output i at input position i·from/to. A rate of 0 gives zeros.
std::vector<float> resample_fixed_output(std::span<const float> samples, std::uint32_t from,
                                         std::uint32_t to, std::size_t length);

class StreamingNoiseSuppressor {
 public:
  // `source_rate` in 8000 ... 96000 (checked by the factory of the streaming
  // step). The frame suppressor defaults to speex_suppressor().
  explicit StreamingNoiseSuppressor(std::uint32_t source_rate,
                                    std::unique_ptr<FrameSuppressor> suppressor = nullptr);

  std::vector<std::vector<float>> process_source_chunk(std::span<const float> samples);
  std::vector<std::vector<float>> drain_complete_stt_chunks();
  std::vector<std::vector<float>> flush();

  std::uint32_t source_rate() const { return source_rate_; }

 private:
  std::uint32_t source_rate_;
  std::unique_ptr<FrameSuppressor> suppressor_;
  std::deque<float> input_48k_;
  std::deque<float> output_16k_;
  bool primed_ = false;
};

}  // namespace audio_denoise
