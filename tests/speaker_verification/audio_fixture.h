// Audio for the speaker-verification tests: WAV files made by sox (the real
// peer), hand-built RIFF headers for what sox will not write, raw float files
// for numpy, and base64 of any bytes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace sv_test {

// Runs `command` (fixed text and quoted paths) and fails the test when it does not succeed.
void run_ok(const std::string& command);

std::string quote(const std::filesystem::path& path);

std::vector<std::uint8_t> bytes_of(const std::filesystem::path& path);

// A sine tone made by sox: `seconds` long at `rate`, `channels` channels,
// with the sox output options in `format` (for example "-b 16 -e signed-integer").
std::vector<std::uint8_t> sox_tone(const test_support::TempDir& dir, std::uint32_t rate,
                                   int channels, double seconds, std::string_view format,
                                   double frequency = 440.0);

// What sox itself reads from the WAV at `path`, as 32-bit floats.
std::vector<float> sox_decode(const test_support::TempDir& dir, const std::filesystem::path& path);

// A RIFF/WAVE file with a plain "fmt " chunk and `data` after it; the fields as given.
std::vector<std::uint8_t> riff(std::uint16_t format_tag, std::uint16_t channels, std::uint32_t rate,
                               std::uint16_t bits, std::span<const std::uint8_t> data,
                               std::uint32_t declared_data_size);

// 16-bit mono 16 kHz WAV of `samples` (each clamped to [-1, 1]).
std::vector<std::uint8_t> wav16(std::span<const float> samples, std::uint32_t rate = 16000);

std::string base64(std::span<const std::uint8_t> bytes);

// A noise-like, deterministic test signal (sum of tones plus an LCG hiss).
std::vector<float> voice_like(std::size_t n, std::uint32_t seed = 1);

void write_floats(const std::filesystem::path& path, std::span<const float> values);
std::vector<float> read_floats(const std::filesystem::path& path);

// The audio file formats the participants page offers besides WAV.
inline constexpr const char* encoded_formats[] = {"mp3", "m4a", "flac", "ogg"};

// The WAV file at `wav` encoded as `format` ("mp3", "m4a", "flac", "ogg") beside
// it: FLAC and Ogg Vorbis by sox, MP3 (LAME) and M4A (AAC in MP4) by GStreamer.
std::filesystem::path encode_as(const std::filesystem::path& wav, std::string_view format);

}  // namespace sv_test
