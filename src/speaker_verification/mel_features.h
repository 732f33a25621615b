// The 80-bin log-mel features of the speaker model: dither from a fixed-seed
// generator, pre-emphasis, a 400-point Hann window at the start of each
// 512-sample frame (hop 160, no centring), power spectrum, an HTK-scale
// triangular filterbank placed on bins floor(hz × 513 / rate), ln(E + log_eps),
// per-bin standardisation over the call's frames, then zero frames up to a
// multiple of `pad_to`.
//
// Stored voiceprints were made through exactly this arithmetic (single
// precision, in the order written; the source file is built without contracted
// multiply-adds), so the same input always gives bit-identical frames.
// Any thread. Each thread keeps the window, filters and transform tables of
// the last configuration it used; the features depend only on the call's
// samples and configuration.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"

namespace speaker_verification::features {

struct MelConfig {
  std::size_t n_fft = 0;
  std::size_t hop_length = 0;
  std::size_t win_length = 0;
  std::size_t n_mels = 0;
  std::size_t pad_to = 0;  // 0: no padding
  std::uint32_t sample_rate = 0;
  float f_min = 0;
  float f_max = 0;
  float dither = 0;   // <= 0: off
  float preemph = 0;  // <= 0: off
  float log_eps = 0;

  bool operator==(const MelConfig&) const = default;
};

// The settings of the speaker model (and of the diarization's model of the same family).
MelConfig titanet_config();

// The first value the dither generator draws (its state after one advance, >> 33).
std::uint64_t first_dither_draw();

// The n_mels + 2 filter edges as FFT bins.
std::vector<std::size_t> filter_edges(const MelConfig& config);

// The features as the model takes them: n_mels rows of `frames` values (the
// padding frames included), frame t of bin m at values[m * frames + t].
struct MelTensor {
  std::size_t n_mels = 0;
  std::size_t frames = 0;
  std::vector<float> values;
};

// The features in the model's layout. Fails as extract_mel_features does.
Result<MelTensor> extract_mel_tensor(std::span<const float> samples, const MelConfig& config);

// The same features as frames in time order, each n_mels values. Fails with "Audio too short for
// feature extraction" when there are fewer samples than n_fft (which must be a
// power of two, as the model's 512 is).
Result<std::vector<std::vector<float>>> extract_mel_features(std::span<const float> samples,
                                                             const MelConfig& config);

}  // namespace speaker_verification::features
