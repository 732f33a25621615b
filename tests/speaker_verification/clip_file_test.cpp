#include "speaker_verification/clip_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <variant>
#include <vector>

#include "speaker_verification/audio_fixture.h"
#include "speaker_verification/preprocessing.h"

namespace speaker_verification::clip_file {
namespace {

using preprocessing::AudioPreprocessor;

// Six seconds of the test voice as a 44.1 kHz stereo WAV (the second channel
// quieter), so every decoded format is mixed down and resampled.
std::filesystem::path stereo_voice(const test_support::TempDir& dir) {
  const std::vector<float> voice = sv_test::voice_like(6 * 44'100, 3);
  std::vector<std::uint8_t> data;
  for (const float v : voice) {
    for (const float x : {v, 0.5f * v}) {
      const auto s = static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
      data.push_back(static_cast<std::uint8_t>(s & 0xFF));
      data.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
  }
  const auto wav = sv_test::riff(1, 2, 44'100, 16, data, static_cast<std::uint32_t>(data.size()));
  const auto path = dir.file("voice.wav");
  test_support::write_file(path, std::string(wav.begin(), wav.end()));
  return path;
}

// The correlation of half a second of `a` from 1 s on with `b` delayed by `lag`.
double correlation(const std::vector<float>& a, const std::vector<float>& b, std::size_t lag) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 16'000; i < 24'000; ++i) {
    ab += static_cast<double>(a[i]) * b[i + lag];
    aa += static_cast<double>(a[i]) * a[i];
    bb += static_cast<double>(b[i + lag]) * b[i + lag];
  }
  return ab / std::sqrt(aa * bb);
}

TEST(ClipFile, AWavFileGoesOnAsItsBytes) {
  const test_support::TempDir dir;
  const auto path = stereo_voice(dir);
  auto clip = read_clip(path.string());
  ASSERT_TRUE(clip.has_value()) << clip.error();
  ASSERT_TRUE(std::holds_alternative<WavBytes>(*clip));
  EXPECT_EQ(std::get<WavBytes>(*clip).bytes, test_support::read_file(path));
}

TEST(ClipFile, EveryOfferedFormatDecodesToTheVoiceAt16kHz) {
  const test_support::TempDir dir;
  const auto wav = stereo_voice(dir);
  const auto wav_bytes = sv_test::bytes_of(wav);
  // What the WAV path makes of the same recording.
  auto reference = AudioPreprocessor::preprocess_audio(sv_test::base64(wav_bytes));
  ASSERT_TRUE(reference.has_value()) << reference.error();
  for (const char* format : sv_test::encoded_formats) {
    SCOPED_TRACE(format);
    const auto path = sv_test::encode_as(wav, format);
    auto clip = read_clip(path.string());
    ASSERT_TRUE(clip.has_value()) << clip.error();
    ASSERT_TRUE(std::holds_alternative<std::vector<float>>(*clip));
    const auto& samples = std::get<std::vector<float>>(*clip);
    // Six seconds at 16 kHz, give or take the codec's priming and padding.
    EXPECT_GT(samples.size(), 95'000u);
    EXPECT_LT(samples.size(), 99'000u);
    const double mean =
        std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    EXPECT_NEAR(mean, 0.0, 1e-3);
    // The same voice: a lossless format matches the WAV path sample for sample,
    // a lossy one closely once its encoder delay (under 0.2 s) is allowed for.
    double best = 0;
    for (std::size_t lag = 0; lag < 3'200; ++lag) {
      best = std::max(best, correlation(*reference, samples, lag));
    }
    EXPECT_GT(best, std::string(format) == "flac" ? 0.9999 : 0.95) << format;
  }
}

TEST(ClipFile, FilesThatAreNotAudioAreNamedInTheError) {
  const test_support::TempDir dir;
  test_support::write_file(dir.file("notes.mp3"), "these are notes, not audio\n");
  const std::string notes = dir.file("notes.mp3").string();
  const auto text = read_clip(notes);
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(text.error().starts_with("could not decode " + notes + ": ")) << text.error();
  test_support::write_file(dir.file("empty.ogg"), "");
  EXPECT_TRUE(read_clip(dir.file("empty.ogg").string()).error().starts_with("could not decode "));
  const std::string missing = dir.file("missing.flac").string();
  EXPECT_EQ(read_clip(missing).error(),
            "could not read " + missing + ": No such file or directory");
  EXPECT_EQ(read_clip("/dev/zero").error(), "could not read /dev/zero: not a regular file");
}

}  // namespace
}  // namespace speaker_verification::clip_file
