/*
 * Makes test audio in two ways: external tools run through the shell write files, and RIFF bytes
 * are put together in memory. Shell commands go through run_ok() with their paths wrapped by
 * quote(), and the result is read back from disk. In memory, voice_like() gives floats, wav16()
 * turns them into 16-bit PCM inside a riff() header, and base64() makes the text form. Raw float
 * files hold the host's own float bytes with no header.
 */
#include "speaker_verification/audio_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/encoding.h"

namespace sv_test {

// std::system waits for the command, so its output file is complete on return. ASSERT_EQ leaves
// only this function: after a failure the caller still runs on.
void run_ok(const std::string& command) {
  const int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << command;
}

// Single quotes keep spaces and shell characters literal. The path itself must not contain a
// single quote, which would end the quoting early.
std::string quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::vector<std::uint8_t> bytes_of(const std::filesystem::path& path) {
  const std::string text = test_support::read_file(path);
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> sox_tone(const test_support::TempDir& dir, std::uint32_t rate,
                                   int channels, double seconds, std::string_view format,
                                   double frequency) {
  // Shared by all calls in the process, so several tones in one directory get different names.
  static int counter = 0;
  const auto path = dir.file(fmt::format("tone{}.wav", counter++));
  run_ok(fmt::format("sox -n -r {} -c {} {} {} synth {} sine {} vol 0.5 2>/dev/null", rate,
                     channels, format, quote(path), seconds, frequency));
  return bytes_of(path);
}

std::filesystem::path encode_as(const std::filesystem::path& wav, std::string_view format) {
  std::filesystem::path out = wav;
  // The dot is added by replace_extension: voice.wav with "mp3" becomes voice.mp3. For FLAC and
  // Ogg, sox picks the output format from this extension.
  out.replace_extension(format);
  if (format == "flac" || format == "ogg") {
    run_ok(fmt::format("sox {} {} 2>/dev/null", quote(wav), quote(out)));
  } else {
    // Any format not named before falls through to AAC in MP4. That string holds two pipeline
    // elements, spliced in between audioconvert and filesink.
    const char* encoder = format == "mp3" ? "lamemp3enc" : "avenc_aac ! mp4mux";
    run_ok(fmt::format(
        "gst-launch-1.0 -q filesrc location={} ! wavparse ! audioconvert ! {} ! filesink "
        "location={} >/dev/null 2>&1",
        quote(wav), encoder, quote(out)));
  }
  return out;
}

std::vector<float> sox_decode(const test_support::TempDir& dir, const std::filesystem::path& path) {
  // The name is fixed, so a second call with the same directory overwrites the first file; the
  // floats are already in memory by then.
  const auto raw = dir.file("decoded.f32");
  run_ok(fmt::format("sox {} -t f32 -e floating-point {} 2>/dev/null", quote(path), quote(raw)));
  return read_floats(raw);
}

namespace {
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}
// Copies exactly four characters without the terminator, so "fmt " needs its trailing space.
void tag(std::vector<std::uint8_t>& out, const char* t) { out.insert(out.end(), t, t + 4); }
}  // namespace

std::vector<std::uint8_t> riff(std::uint16_t format_tag, std::uint16_t channels, std::uint32_t rate,
                               std::uint16_t bits, std::span<const std::uint8_t> data,
                               std::uint32_t declared_data_size) {
  std::vector<std::uint8_t> out;
  tag(out, "RIFF");
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data header make 36. It follows the real data length, while the data chunk carries
  // `declared_data_size`, so the two can be made to disagree.
  put32(out, static_cast<std::uint32_t>(36 + data.size()));
  tag(out, "WAVE");
  tag(out, "fmt ");
  put32(out, 16);
  put16(out, format_tag);
  put16(out, channels);
  put32(out, rate);
  // Bytes per frame: 16-bit stereo gives 2 * 2 = 4, and at 44100 Hz a byte rate of 176400.
  const std::uint32_t block = channels * (bits / 8u);
  put32(out, rate * block);
  put16(out, static_cast<std::uint16_t>(block));
  put16(out, bits);
  tag(out, "data");
  put32(out, declared_data_size);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<std::uint8_t> wav16(std::span<const float> samples, std::uint32_t rate) {
  std::vector<std::uint8_t> data;
  data.reserve(samples.size() * 2);
  for (const float s : samples) {
    const float c = std::clamp(s, -1.0f, 1.0f);
    // Full scale is symmetric: 1.0 becomes 32767 and -1.0 becomes -32767, so -32768 does not
    // occur. The cast to unsigned below keeps the bit pattern.
    const auto v = static_cast<std::int16_t>(std::lround(c * 32767.0f));
    put16(data, static_cast<std::uint16_t>(v));
  }
  return riff(1, 1, rate, 16, data, static_cast<std::uint32_t>(data.size()));
}

std::string base64(std::span<const std::uint8_t> bytes) {
  return core::encoding::base64_encode(bytes);
}

std::vector<float> voice_like(std::size_t n, std::uint32_t seed) {
  std::vector<float> out(n);
  std::uint32_t s = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps by definition, so a seed gives the same sequence on every run.
    s = s * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / 16000.0;
    // The top 24 bits of `s` scale to [0, 1), which makes the hiss lie in [-0.05, 0.05). With the
    // tones at 0.3 and 0.2 the peak stays near 0.55, below the clamp in wav16().
    const double hiss = (static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 0.1;
    const double f0 = 110.0 + 20.0 * seed;
    out[i] = static_cast<float>(
        0.3 * std::sin(2 * M_PI * f0 * t) +
        0.2 * std::sin(2 * M_PI * 3.1 * f0 * t) * std::sin(2 * M_PI * 2.0 * t) + hiss);
  }
  return out;
}

void write_floats(const std::filesystem::path& path, std::span<const float> values) {
  std::string bytes(values.size() * sizeof(float), '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  test_support::write_file(path, bytes);
}

std::vector<float> read_floats(const std::filesystem::path& path) {
  const std::string bytes = test_support::read_file(path);
  // Integer division drops a trailing partial float, and the copy uses this rounded size, so it
  // never reads past `bytes`.
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

}  // namespace sv_test
