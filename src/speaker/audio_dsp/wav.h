// Recordings as 16-bit mono PCM WAV files (the canonical 44-byte RIFF header),
// and as the Base64 text of such a file for the events that carry recordings.
//
// Pure functions on memory; the only failures are the input checks.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace speaker::audio_dsp {

inline constexpr std::uint32_t min_wav_rate = 8'000;
inline constexpr std::uint32_t max_wav_rate = 96'000;
inline constexpr std::size_t wav_header_bytes = 44;

// A float sample as 16-bit PCM: clamped to [-1, 1], times 32767, truncated
// toward zero (so -1.5 gives -32767, 0.5 gives 16383); not-a-number gives 0.
std::int16_t to_pcm16(float sample);

// The WAV file's bytes. Errors: "Invalid sample rate: {rate}. Expected
// 8000-96000 Hz" and "Empty audio buffer".
Result<std::vector<std::uint8_t>> samples_to_wav(std::uint32_t rate,
                                                 std::span<const float> samples);

// The same file as standard padded Base64.
Result<std::string> samples_to_wav_b64(std::uint32_t rate, std::span<const float> samples);

}  // namespace speaker::audio_dsp
