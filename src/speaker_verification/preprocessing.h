// Audio from the web interface made ready for the speaker-embedding model:
// one channel of 16 kHz floats standardised to zero mean and unit variance.
//
//   preprocess_audio       base64 WAV text (optionally "data:...," in front,
//                          white space around) → decode, read, mono, 16 kHz, standardise
//   preprocess_raw_samples interleaved floats with their rate and channel count
//                          → mono, 16 kHz, standardise
//   preprocess_wav         a parsed WAV → decode straight to mono, 16 kHz,
//                          standardise (the same floats as the raw samples give)
//
// Stateless and pure: any thread; nothing is logged. Errors are texts:
// "Failed to decode base64 audio: {}", "Failed to parse WAV: {}",
// "Failed to create resampler: {}".
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "speaker_verification/wav_reader.h"

namespace speaker_verification::preprocessing {

class AudioPreprocessor {
 public:
  static Result<std::vector<float>> preprocess_audio(std::string_view base64_wav);
  static Result<std::vector<float>> preprocess_raw_samples(std::span<const float> interleaved,
                                                           std::uint32_t sample_rate,
                                                           std::uint16_t channels);
  static Result<std::vector<float>> preprocess_wav(const wav::WavData& wav);
  // Trims white space, drops everything up to the first comma, decodes strict base64.
  static Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);
  // The mean of each group of `channels` samples; a short last group is still
  // divided by `channels`. A count of 0 is taken as 1.
  static std::vector<float> to_mono(std::span<const float> interleaved, std::uint16_t channels);
  static Result<std::vector<float>> resample(std::span<const float> mono, std::uint32_t rate);
  // (x - mean) / max(population std, 1e-10), sums in single precision.
  static std::vector<float> standardise(std::span<const float> samples);
};

}  // namespace speaker_verification::preprocessing
