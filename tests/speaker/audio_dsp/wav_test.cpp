/*
 * Checks the path from float samples to a mono 16-bit WAV file and its Base64 text. The sample
 * conversion is pinned first, then whole files against fixed strings, then the input checks. Last,
 * the text is decoded, written to disk and opened with soxi and Python's wave module, so both
 * tools must be installed.
 */
#include "speaker/audio_dsp/wav.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "speech_fixture.h"
#include "support/files.h"

namespace speaker::audio_dsp {
namespace {

TEST(to_pcm16, conversion_table) {
  struct Case {
    float in;
    std::int16_t out;
  };
  // Samples are clamped to full scale, multiplied by 32767 and truncated toward zero. So 0.5 gives
  // 16383.5 and then 16383, and -0.5 gives -16383 where rounding down would give -16384. Scaling
  // by 32767 also means that -32768 is not produced, even for -1.5. NaN becomes 0, as converting
  // it to an integer directly is undefined.
  const Case cases[] = {{1.5f, 32767}, {-1.5f, -32767}, {0.5f, 16383}, {-0.5f, -16383},
                        {1.0f, 32767}, {-1.0f, -32767}, {0.0f, 0},     {-0.00004f, -1},
                        {0.00003f, 0}, {NAN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(to_pcm16(c.in), c.out);
  }
}

// Whole files as Base64, worked out independently with Python's struct and
// base64 modules.
TEST(samples_to_wav_b64, vectors) {
  struct Case {
    std::uint32_t rate;
    std::vector<float> samples;
    std::string base64;
  };
  const Case cases[] = {
      {8000, {0.0f}, "UklGRiYAAABXQVZFZm10IBAAAAABAAEAQB8AAIA+AAACABAAZGF0YQIAAAAAAA=="},
      {16000, {1.0f, -1.5f}, "UklGRigAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQQAAAD/fwGA"},
      {96000,
       {0.5f, 0.0f, -0.00004f},
       "UklGRioAAABXQVZFZm10IBAAAAABAAEAAHcBAADuAgACABAAZGF0YQYAAAD/PwAA//8="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(samples_to_wav_b64(c.rate, c.samples), c.base64);
  }
  // One sample: a 46-byte file, 64 Base64 characters.
  EXPECT_EQ(samples_to_wav(8000, std::vector<float>{0.1f})->size(), 46u);
  EXPECT_EQ(samples_to_wav_b64(8000, std::vector<float>{0.1f})->size(), 64u);
}

TEST(samples_to_wav_b64, rate_and_empty_checks) {
  const std::vector<float> one{0.1f};
  struct Case {
    std::uint32_t rate;
    std::vector<float> samples;
    std::optional<std::string> error;
  };
  // Both limits are inclusive. The case with rate 0 and no samples expects the rate message, which
  // fixes the order: the rate is checked before the buffer.
  const Case cases[] = {
      {7999, one, "Invalid sample rate: 7999. Expected 8000-96000 Hz"},
      {96001, one, "Invalid sample rate: 96001. Expected 8000-96000 Hz"},
      {0, {}, "Invalid sample rate: 0. Expected 8000-96000 Hz"},
      {8000, {}, "Empty audio buffer"},
      {8000, one, std::nullopt},
      {96000, one, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto result = samples_to_wav_b64(c.rate, c.samples);
    if (c.error) {
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value()) << result.error();
    }
  }
}

// soxi and Python's wave module read what we write.
TEST(samples_to_wav_b64, files_pass_soxi_and_python_wave) {
  test_support::TempDir dir;
  for (const std::uint32_t rate : {8000u, 22050u, 44100u, 96000u}) {
    SCOPED_TRACE(rate);
    // A tenth of a second at each rate, for instance 2205 samples at 22050 Hz, so the expected
    // sample count differs from file to file.
    std::vector<float> samples(rate / 10);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
    }
    const auto text = samples_to_wav_b64(rate, samples);
    ASSERT_TRUE(text.has_value()) << text.error();
    // Decoding the returned text, and not calling samples_to_wav again, makes the tools judge the
    // bytes a receiver of the Base64 would get.
    const auto bytes = core::encoding::base64_decode(*text);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    const auto wav = dir.file("out.wav");
    test_support::write_file(wav, std::string(bytes->begin(), bytes->end()));

    // Each soxi option prints one line: sample rate, channels, bits per sample, sample count and
    // encoding. The expected text must keep the order of the letters in the loop.
    EXPECT_EQ(test_support::command_output(fmt::format("for o in r c b s e; do soxi -$o {}; done",
                                                       test_support::speech::quote(wav))),
              fmt::format("{}\n1\n16\n{}\nSigned Integer PCM\n", rate, samples.size()));
    // Byte offset 2 is the second sample, read as little-endian. The first is sin(0) = 0 and would
    // match even if the data were blank; the second is about 0.02499, stored as 818.
    EXPECT_EQ(test_support::command_output(fmt::format(
                  "/usr/bin/python3 -c 'import sys, wave, base64, struct\n"
                  "w = wave.open(sys.argv[1])\n"
                  "frames = w.readframes(w.getnframes())\n"
                  "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes(), "
                  "struct.unpack_from(\"<h\", frames, 2)[0])' {}",
                  test_support::speech::quote(wav))),
              fmt::format("{} 1 2 {} {}\n", rate, samples.size(), to_pcm16(samples[1])));
  }
}

}  // namespace
}  // namespace speaker::audio_dsp
