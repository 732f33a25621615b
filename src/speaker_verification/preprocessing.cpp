/*
 * Turns base64 WAV text, a parsed WAV or raw interleaved floats into the standardised mono signal
 * the model takes. Each route first brings its input down to one channel and then ends in ready(),
 * which resamples if needed and standardises last, since resampling afterwards could shift the
 * mean and deviation again. Decoding, parsing and resampling errors travel up as texts prefixed
 * with the step that failed; mixing and standardising report none.
 */
#include "speaker_verification/preprocessing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/encoding.h"
#include "speaker_verification/resampler.h"

namespace speaker_verification::preprocessing {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Mean 0 and standard deviation 1 (a floor of 1e-10 on the deviation), in
// place: the sums in f32 and in sample order.
void standardise_in_place(std::vector<float>& samples) {
  // Without this, an empty input would divide 0 by 0 for the mean.
  if (samples.empty()) return;
  const auto n = static_cast<float>(samples.size());
  float sum = 0.0f;
  for (const float x : samples) sum += x;
  const float mean = sum / n;
  float squares = 0.0f;
  for (const float x : samples) squares += (x - mean) * (x - mean);
  // Digital silence has deviation 0; the floor turns it into zeros instead of NaN. Otherwise [1,
  // 3] has mean 2 and deviation 1 and becomes [-1, 1].
  const float std_dev = std::max(std::sqrt(squares / n), 1e-10f);
  for (float& x : samples) x = (x - mean) / std_dev;
}

// The mean of each group of `channels` (at least 2) samples into out: the
// group's samples added in order to 0.0f, then divided by `channels`; a short
// last group is still divided by `channels`.
void mono_into(std::span<const float> interleaved, std::size_t channels, float* out) {
  // Seven samples in 3 channels give whole = 2; the seventh is left for the tail below, which
  // writes out[2]. So `out` needs room for size / channels rounded up.
  const std::size_t whole = interleaved.size() / channels;
  const auto divisor = static_cast<float>(channels);
  const float* in = interleaved.data();
  if (channels == 2) {
    // The common case as a plain loop; the same sums as below.
    for (std::size_t i = 0; i < whole; ++i) {
      float sum = 0.0f;
      sum += in[2 * i];
      sum += in[2 * i + 1];
      out[i] = sum / divisor;
    }
  } else {
    for (std::size_t i = 0; i < whole; ++i) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < channels; ++c) sum += in[i * channels + c];
      out[i] = sum / divisor;
    }
  }
  if (whole * channels < interleaved.size()) {
    float sum = 0.0f;
    for (std::size_t j = whole * channels; j < interleaved.size(); ++j) sum += in[j];
    out[whole] = sum / divisor;
  }
}

// One channel at `rate` as the model takes it: at 16 kHz, standardised.
Result<std::vector<float>> ready(std::span<const float> mono, std::uint32_t rate) {
  std::vector<float> out;
  // Input already at the target rate is copied, so it never meets the resampler or its errors.
  if (rate != resampling::target_rate) {
    BV_ASSIGN_OR_RETURN(out, AudioPreprocessor::resample(mono, rate));
  } else {
    out.assign(mono.begin(), mono.end());
  }
  standardise_in_place(out);
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> AudioPreprocessor::decode_base64(std::string_view text) {
  text = trim(text);
  // Text without a comma is decoded whole. A comma is not in the base64 alphabet, so plain base64
  // is never cut here.
  if (const auto comma = text.find(','); comma != std::string_view::npos) {
    text.remove_prefix(comma + 1);
  }
  auto bytes = core::encoding::base64_decode(text);
  if (!bytes.has_value()) {
    return error(fmt::format("Failed to decode base64 audio: {}", bytes.error()));
  }
  return std::move(*bytes);
}

std::vector<float> AudioPreprocessor::to_mono(std::span<const float> interleaved,
                                              std::uint16_t channels) {
  if (channels <= 1) return {interleaved.begin(), interleaved.end()};
  // Rounds up so that a short last group gets its slot: 5 samples in 2 channels give (5 + 1) / 2 =
  // 3.
  std::vector<float> mono((interleaved.size() + channels - 1) / channels);
  mono_into(interleaved, channels, mono.data());
  return mono;
}

Result<std::vector<float>> AudioPreprocessor::resample(std::span<const float> mono,
                                                       std::uint32_t rate) {
  auto out = resampling::to_16k(mono, rate);
  if (!out.has_value()) return error(fmt::format("Failed to create resampler: {}", out.error()));
  return std::move(*out);
}

std::vector<float> AudioPreprocessor::standardise(std::span<const float> samples) {
  std::vector<float> out(samples.begin(), samples.end());
  standardise_in_place(out);
  return out;
}

Result<std::vector<float>> AudioPreprocessor::preprocess_raw_samples(
    std::span<const float> interleaved, std::uint32_t sample_rate, std::uint16_t channels) {
  // One channel needs no mixing, so the samples go on without an extra copy. A count of 0 takes
  // this path too, which keeps it out of the division below.
  if (channels <= 1) return ready(interleaved, sample_rate);
  const std::size_t frames = (interleaved.size() + channels - 1) / channels;
  // Left uninitialised because mono_into writes all `frames` elements before ready() reads them.
  const auto mono = std::make_unique_for_overwrite<float[]>(frames);
  mono_into(interleaved, channels, mono.get());
  return ready({mono.get(), frames}, sample_rate);
}

Result<std::vector<float>> AudioPreprocessor::preprocess_wav(const wav::WavData& wav) {
  const std::size_t frames = wav.frame_count();
  // decode_mono has to fill all frame_count() floats, since the buffer starts with indeterminate
  // values.
  const auto mono = std::make_unique_for_overwrite<float[]>(frames);
  wav::decode_mono(wav, mono.get());
  return ready({mono.get(), frames}, wav.sample_rate);
}

Result<std::vector<float>> AudioPreprocessor::preprocess_audio(std::string_view base64_wav) {
  BV_ASSIGN_OR_RETURN(std::vector<std::uint8_t> bytes, decode_base64(base64_wav));
  auto wav = wav::parse(bytes);
  if (!wav.has_value()) return error(fmt::format("Failed to parse WAV: {}", wav.error()));
  return preprocess_wav(*wav);
}

}  // namespace speaker_verification::preprocessing
