// The 16 kHz conversion of system-audio streaming: one captured block at its
// device rate in, one 512-sample chunk at 16 kHz out, through the windowed-sinc
// kernel of kaiser_sinc.h (a low-pass at 90 % of 8 kHz when downsampling).
//
// Pure and stateless: each block is converted on its own, so a block whose
// length is not a whole number of output samples loses or gains the fraction
// (a 44.1 kHz stream about 0.3 samples per chunk). Runs on the capture task,
// never on a real-time audio thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace speaker::audio_dsp {

inline constexpr std::uint32_t target_rate = 16'000;
inline constexpr std::size_t chunk_samples = 512;

// Exactly 512 samples: at 16 kHz the input cut or zero-filled to 512; at other
// rates round(n·16000/rate) resampled points (halves away from zero), then cut
// or zero-filled to 512. An empty input, or a rate of 0, gives 512 zeros.
std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t rate);

}  // namespace speaker::audio_dsp
