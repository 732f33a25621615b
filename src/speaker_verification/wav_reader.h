// A RIFF/WAVE reader for the clips the speaker features take: integer PCM of
// 8, 16, 24 or 32 bits (8-bit stored unsigned around 128), 32-bit IEEE float,
// and the same two kinds inside WAVE_FORMAT_EXTENSIBLE. Samples come out
// interleaved as floats, integers divided by 2^(bits - 1).
//
// The header is checked before anything is read: 1 to 32 channels, a sample
// rate of 8 to 384 kHz, a known format and width. The data chunk's length is
// taken from the bytes actually present, so a cut-short file gives the samples
// it holds (a last partial sample is skipped) and an absurd size field never
// reserves memory. Pure: any thread, no I/O.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace speaker_verification::wav {

enum class SampleFormat { Int, Float };

struct WavClip {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  SampleFormat format = SampleFormat::Int;
  std::vector<float> samples;  // interleaved
};

inline constexpr std::uint16_t max_channels = 32;
inline constexpr std::uint32_t min_sample_rate = 8'000;
inline constexpr std::uint32_t max_sample_rate = 384'000;

// A checked header and the data chunk's bytes present, for decoding without
// the intermediate interleaved copy. `data` points into the bytes parsed.
struct WavData {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  SampleFormat format = SampleFormat::Int;
  std::span<const std::uint8_t> data;

  // Whole samples present (a last partial sample is skipped).
  std::size_t sample_count() const { return data.size() / (bits_per_sample / 8u); }
  // Frames of `channels` samples, a last partial frame counted.
  std::size_t frame_count() const { return (sample_count() + channels - 1) / channels; }
};

// The header checked as read() checks it, with the same error texts.
Result<WavData> parse(std::span<const std::uint8_t> bytes);

// All of the data's samples, interleaved, into out[0 .. sample_count()).
void decode(const WavData& wav, float* out);

// Each frame's mean over the channels into out[0 .. frame_count()): the
// channels' samples added in order to 0.0f, then divided by the channel
// count, a last partial frame's present samples still over all channels
// (AudioPreprocessor::to_mono's arithmetic over decode()'s samples).
void decode_mono(const WavData& wav, float* out);

// The clip, or a description of what is wrong with the bytes ("not a RIFF
// file", "unsupported sample rate 0 Hz", ...), without a prefix.
Result<WavClip> read(std::span<const std::uint8_t> bytes);

// "Int" or "Float".
const char* format_name(SampleFormat format);

}  // namespace speaker_verification::wav
