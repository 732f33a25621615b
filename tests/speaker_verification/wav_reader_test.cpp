#include "speaker_verification/wav_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "speaker_verification/audio_fixture.h"
#include "speaker_verification/preprocessing.h"

namespace speaker_verification::wav {
namespace {

struct SoxCase {
  const char* name;
  const char* format;
  int channels;
  std::uint32_t rate;
  std::uint16_t bits;
  SampleFormat kind;
};

class WavSoxMatrix : public ::testing::TestWithParam<SoxCase> {};

TEST_P(WavSoxMatrix, ReadsWhatSoxReads) {
  const SoxCase c = GetParam();
  test_support::TempDir dir;
  const auto bytes = sv_test::sox_tone(dir, c.rate, c.channels, 0.05, c.format);
  const auto path = dir.file("input.wav");
  test_support::write_file(path, std::string(bytes.begin(), bytes.end()));
  const std::vector<float> expected = sv_test::sox_decode(dir, path);

  auto clip = read(bytes);
  ASSERT_TRUE(clip.has_value()) << clip.error();
  EXPECT_EQ(clip->channels, c.channels);
  EXPECT_EQ(clip->sample_rate, c.rate);
  EXPECT_EQ(clip->bits_per_sample, c.bits);
  EXPECT_EQ(clip->format, c.kind);
  ASSERT_EQ(clip->samples.size(), expected.size());
  const float step =
      std::max(1e-7f, c.kind == SampleFormat::Float ? 0.0f : std::ldexp(1.0f, 1 - c.bits));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_NEAR(clip->samples[i], expected[i], step) << "sample " << i;
  }
}

// The down-mixing decode gives, bit for bit, the mean of the decoded
// channels as the preprocessing's down-mix takes it.
void expect_mono_matches_the_down_mix(std::span<const std::uint8_t> bytes) {
  auto clip = read(bytes);
  auto parsed = parse(bytes);
  ASSERT_TRUE(clip.has_value()) << clip.error();
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  const std::vector<float> want =
      preprocessing::AudioPreprocessor::to_mono(clip->samples, clip->channels);
  ASSERT_EQ(parsed->sample_count(), clip->samples.size());
  ASSERT_EQ(parsed->frame_count(), want.size());
  std::vector<float> mono(want.size() + 1, -9.0f);
  decode_mono(*parsed, mono.data());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(mono[i]), std::bit_cast<std::uint32_t>(want[i]))
        << "frame " << i;
  }
  EXPECT_EQ(mono.back(), -9.0f);  // nothing written past the frames
}

TEST_P(WavSoxMatrix, DownMixingDecodeMatchesTheDownMixOfTheSamples) {
  test_support::TempDir dir;
  const SoxCase c = GetParam();
  expect_mono_matches_the_down_mix(sv_test::sox_tone(dir, c.rate, c.channels, 0.05, c.format));
}

// Hand-built data: a partial last frame (and a stray byte), negative zeros
// (a frame of two adds them to +0), four 8-bit channels.
TEST(WavReader, DownMixingDecodeOfPartialFramesAndSignedZeros) {
  const std::vector<std::uint8_t> s16 = {0x00, 0x40, 0x00, 0xC0, 0x11, 0x22, 0x00, 0x80,
                                         0xFF, 0x7F, 0x01, 0x00, 0x34, 0x12, 0x77};
  auto floats = [](std::initializer_list<float> values) {
    std::vector<std::uint8_t> out;
    for (const float v : values) {
      const auto bits = std::bit_cast<std::uint32_t>(v);
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return out;
  };
  const std::vector<std::uint8_t> f32 = floats({-0.0f, -0.0f, 1.0f, -3.0f, 0.25f});
  const std::vector<std::uint8_t> u8 = {0, 255, 128, 1, 200, 17, 99, 250, 3, 128};
  expect_mono_matches_the_down_mix(sv_test::riff(1, 3, 16000, 16, s16, 15));
  expect_mono_matches_the_down_mix(sv_test::riff(3, 2, 16000, 32, f32, 20));
  expect_mono_matches_the_down_mix(sv_test::riff(1, 4, 8000, 8, u8, 10));
  expect_mono_matches_the_down_mix(sv_test::riff(3, 1, 16000, 32, f32, 20));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavSoxMatrix,
    ::testing::Values(
        SoxCase{"u8", "-t wavpcm -b 8 -e unsigned-integer", 1, 16000, 8, SampleFormat::Int},
        SoxCase{"s16", "-t wavpcm -b 16 -e signed-integer", 1, 16000, 16, SampleFormat::Int},
        SoxCase{"s24", "-t wavpcm -b 24 -e signed-integer", 1, 16000, 24, SampleFormat::Int},
        SoxCase{"s32", "-t wavpcm -b 32 -e signed-integer", 1, 16000, 32, SampleFormat::Int},
        SoxCase{"f32", "-t wavpcm -b 32 -e floating-point", 1, 16000, 32, SampleFormat::Float},
        SoxCase{"stereo44k", "-t wavpcm -b 16 -e signed-integer", 2, 44100, 16, SampleFormat::Int},
        SoxCase{"ext24_48k", "-t wav -b 24 -e signed-integer", 1, 48000, 24, SampleFormat::Int},
        SoxCase{"ext_f32_3ch", "-t wav -b 32 -e floating-point", 3, 48000, 32,
                SampleFormat::Float}),
    [](const ::testing::TestParamInfo<SoxCase>& p) { return std::string(p.param.name); });

TEST(WavReader, SoxExtensibleHeaderIsRecognised) {
  test_support::TempDir dir;
  const auto bytes = sv_test::sox_tone(dir, 48000, 1, 0.01, "-t wav -b 24 -e signed-integer");
  ASSERT_GE(bytes.size(), 22u);
  EXPECT_EQ(bytes[20] | (bytes[21] << 8), 0xFFFE);  // sox wrote WAVE_FORMAT_EXTENSIBLE
  EXPECT_TRUE(read(bytes).has_value());
}

TEST(WavReader, Float64IsRefused) {
  test_support::TempDir dir;
  const auto bytes = sv_test::sox_tone(dir, 16000, 1, 0.01, "-t wavpcm -b 64 -e floating-point");
  auto clip = read(bytes);
  ASSERT_FALSE(clip.has_value());
  EXPECT_EQ(clip.error(), "unsupported float sample width 64 bits");
}

TEST(WavReader, TruncatedDataGivesTheWholeSamplesPresent) {
  const std::vector<std::uint8_t> data = {0x00, 0x40, 0x00, 0xC0, 0x11};  // 2.5 samples
  const auto bytes = sv_test::riff(1, 1, 16000, 16, data, 1000);
  auto clip = read(bytes);
  ASSERT_TRUE(clip.has_value()) << clip.error();
  EXPECT_EQ(clip->samples, (std::vector<float>{0.5f, -0.5f}));
}

TEST(WavReader, EmptyDataChunkGivesNoSamples) {
  const auto bytes = sv_test::riff(1, 2, 44100, 16, {}, 0);
  auto clip = read(bytes);
  ASSERT_TRUE(clip.has_value()) << clip.error();
  EXPECT_TRUE(clip->samples.empty());
}

TEST(WavReader, HugeDeclaredSizeIsBoundedByTheBytes) {
  const std::vector<std::uint8_t> data(8, 0);
  auto clip = read(sv_test::riff(3, 1, 16000, 32, data, 0xFFFFFFFFu));
  ASSERT_TRUE(clip.has_value()) << clip.error();
  EXPECT_EQ(clip->samples.size(), 2u);
}

struct BadHeader {
  std::uint16_t tag;
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint16_t bits;
  const char* text;
};

TEST(WavReader, AbsurdHeadersAreRefused) {
  const std::vector<std::uint8_t> data(64, 0);
  const BadHeader cases[] = {
      {1, 0, 16000, 16, "unsupported channel count 0"},
      {1, 33, 16000, 16, "unsupported channel count 33"},
      {1, 1, 7999, 16, "unsupported sample rate 7999 Hz"},
      {1, 1, 384001, 16, "unsupported sample rate 384001 Hz"},
      {1, 1, 0, 16, "unsupported sample rate 0 Hz"},
      {1, 1, 16000, 12, "unsupported integer sample width 12 bits"},
      {1, 1, 16000, 0, "unsupported integer sample width 0 bits"},
      {3, 1, 16000, 16, "unsupported float sample width 16 bits"},
      {2, 1, 16000, 16, "unsupported format tag 0x0002"},
  };
  for (const BadHeader& c : cases) {
    auto clip = read(sv_test::riff(c.tag, c.channels, c.rate, c.bits, data, 64));
    ASSERT_FALSE(clip.has_value()) << c.text;
    EXPECT_EQ(clip.error(), c.text);
  }
  // The edges of the accepted ranges.
  EXPECT_TRUE(read(sv_test::riff(1, 32, 8000, 16, data, 64)).has_value());
  EXPECT_TRUE(read(sv_test::riff(1, 1, 384000, 16, data, 64)).has_value());
}

TEST(WavReader, NotAWaveFile) {
  const std::string text = "hello, this is not audio at all";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  EXPECT_EQ(read(bytes).error(), "not a RIFF file");
  EXPECT_EQ(read(std::vector<std::uint8_t>{}).error(), "not a RIFF file");
  std::vector<std::uint8_t> no_fmt = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  EXPECT_EQ(read(no_fmt).error(), "missing format chunk");
}

}  // namespace
}  // namespace speaker_verification::wav
