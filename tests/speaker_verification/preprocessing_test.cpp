/*
 * Runs the audio preprocessing path from base64 text or raw samples through WAV parsing, mixing to
 * one channel and resampling to 16 kHz, to standardising, and checks what comes out of it.
 * Expected lengths are worked out in whole resampler blocks, while tones are checked by their
 * pitch in the output. Some tests call the resampler directly, to show that a block's result
 * depends neither on its place in the signal nor on what the thread resampled before. Refused
 * inputs are matched against the error text of the step that stops them.
 */
#include "speaker_verification/preprocessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "speaker_verification/audio_fixture.h"
#include "speaker_verification/resampler.h"
#include "speaker_verification/wav_reader.h"

namespace speaker_verification::preprocessing {
namespace {

using P = AudioPreprocessor;

// Uses the population deviation, dividing by n and not n - 1. A constant signal cannot pass, since
// it standardises to all zeros with a deviation of 0. The ASSERT ends only this helper, so the
// calling test runs on after an empty output.
void expect_standardised(const std::vector<float>& out) {
  ASSERT_FALSE(out.empty());
  double sum = 0, squares = 0;
  for (const float x : out) sum += x;
  const double mean = sum / static_cast<double>(out.size());
  for (const float x : out) squares += (x - mean) * (x - mean);
  EXPECT_NEAR(mean, 0.0, 1e-4);
  EXPECT_NEAR(std::sqrt(squares / static_cast<double>(out.size())), 1.0, 1e-3);
}

// The frequency with the most energy, searched in 1 Hz steps around `guess`.
double peak_frequency(const std::vector<float>& x, double rate, double guess) {
  // Starting below zero lets the first probe win even on silence, whose power is 0; on a tie the
  // lowest frequency stays.
  double best = 0, best_power = -1;
  for (double f = guess - 50; f <= guess + 50; f += 1) {
    double re = 0, im = 0;
    // Correlates the signal with a cosine and a sine at this one frequency, so the probes need not
    // fall on the bins of a transform. The squared sum ignores the tone's phase.
    for (std::size_t n = 0; n < x.size(); ++n) {
      const double phase = 2 * std::numbers::pi * f * static_cast<double>(n) / rate;
      re += x[n] * std::cos(phase);
      im += x[n] * std::sin(phase);
    }
    if (re * re + im * im > best_power) {
      best_power = re * re + im * im;
      best = f;
    }
  }
  return best;
}

// An input rate and sample count with the number of 16 kHz samples they must give.
struct LengthCase {
  std::uint32_t rate;
  std::size_t in;
  std::size_t out;
};

TEST(Preprocessing, ResampledLengthsFollowTheBlocks) {
  // A started block counts as a whole one. At 44.1 kHz 441 samples become 160, so 44100 samples
  // are 100 blocks and give 16000, while one sample more starts block 101 and gives 16160. At 48
  // kHz three become one, so 1000 samples give 334.
  const LengthCase cases[] = {
      {44100, 44100, 16000}, {44100, 44101, 16160}, {48000, 1000, 334}, {22050, 441, 320},
      {32000, 3, 2},         {96000, 7, 2},         {8000, 5, 10},      {16000, 77, 77},
  };
  for (const LengthCase& c : cases) {
    const std::vector<float> mono(c.in, 0.25f);
    auto out = P::preprocess_raw_samples(mono, c.rate, 1);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->size(), c.out) << c.rate << " Hz, " << c.in << " samples";
  }
}

TEST(Preprocessing, ARateOfZeroCannotBuildTheResampler) {
  const std::vector<float> mono(10, 0.1f);
  auto out = P::preprocess_raw_samples(mono, 0, 1);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), "Failed to create resampler: input rate 0 Hz");
}

// Each block's output depends only on it and the block before, wherever it
// sits: a block of silence in front shifts the output by one block and changes
// nothing else, for an odd and an even number of blocks, down and up, and for
// counts that fill a batch of transforms (16 blocks), spill one block into the
// next (17) or span several (33), so that every block changes its place.
TEST(Preprocessing, ResampledBlocksDoNotDependOnTheirPosition) {
  for (const std::uint32_t rate : {44100u, 11025u, 48000u, 8000u, 32000u, 96000u, 24000u}) {
    const auto sizes = resampling::block_sizes(rate);
    ASSERT_TRUE(sizes.has_value());
    for (const std::size_t blocks : {4u, 5u, 16u, 17u, 33u}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << blocks << " blocks");
      // Leaves the last block part full, so its zero padding is covered too. The division is
      // whole: a block of 3 samples loses one, a block of 1 or 2 loses none.
      std::vector<float> signal(blocks * sizes->in - sizes->in / 3);
      for (std::size_t i = 0; i < signal.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        signal[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 300.0 * t) +
                                       0.2 * std::sin(2 * std::numbers::pi * 2900.0 * t));
      }
      std::vector<float> shifted(sizes->in, 0.0f);
      shifted.insert(shifted.end(), signal.begin(), signal.end());
      const auto plain = resampling::to_16k(signal, rate);
      const auto later = resampling::to_16k(shifted, rate);
      ASSERT_TRUE(plain.has_value() && later.has_value());
      ASSERT_EQ(later->size(), plain->size() + sizes->out);
      // The tones start in the second block, so a silent first block shows that no output block
      // takes anything from the block after it.
      for (std::size_t i = 0; i < sizes->out; ++i) ASSERT_NEAR((*later)[i], 0.0f, 1e-6) << i;
      for (std::size_t i = 0; i < plain->size(); ++i) {
        ASSERT_NEAR((*later)[sizes->out + i], (*plain)[i], 1e-5) << i;
      }
    }
  }
}

TEST(Preprocessing, StereoOfFiveSamplesGivesThree) {
  const std::vector<float> interleaved = {1, 3, 5, 7, 9};
  // The last frame has only its left sample. The missing one counts as zero and the sum is still
  // divided by two: 9 / 2 = 4.5, not 9.
  EXPECT_EQ(P::to_mono(interleaved, 2), (std::vector<float>{2, 6, 4.5f}));
}

TEST(Preprocessing, ConstantAndSingleSamplesStandardiseToZero) {
  // These inputs have no spread, so dividing by their deviation would give NaN; exact zeros are
  // expected instead.
  EXPECT_EQ(P::standardise(std::vector<float>(5, 0.3f)), std::vector<float>(5, 0.0f));
  EXPECT_EQ(P::standardise(std::vector<float>{0.7f}), std::vector<float>{0.0f});
  EXPECT_TRUE(P::standardise(std::vector<float>{}).empty());
}

// The format holds the sox options that choose the sample encoding of the generated file.
struct SoxPreCase {
  const char* format;
  std::uint32_t rate;
  int channels;
};

TEST(Preprocessing, SoxFilesComeOutStandardisedAt16kWithTheirTone) {
  const SoxPreCase cases[] = {
      {"-t wavpcm -b 16 -e signed-integer", 16000, 1},
      {"-t wavpcm -b 8 -e unsigned-integer", 16000, 1},
      {"-t wavpcm -b 16 -e signed-integer", 44100, 2},
      {"-t wav -b 24 -e signed-integer", 48000, 1},
      {"-t wavpcm -b 32 -e floating-point", 48000, 2},
  };
  test_support::TempDir dir;
  for (const SoxPreCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.rate << " Hz x" << c.channels);
    const auto bytes = sv_test::sox_tone(dir, c.rate, c.channels, 0.5, c.format, 440.0);
    auto out = P::preprocess_audio(sv_test::base64(bytes));
    ASSERT_TRUE(out.has_value()) << out.error();
    const std::size_t frames = static_cast<std::size_t>(c.rate) / 2;
    // The block sizes are written out here and not asked of the resampler, so the expected length
    // is independent of it. Half a second at 44.1 kHz is 22050 frames, 50 blocks of 441, giving 50
    // * 160 = 8000 samples; the other rates give 8000 too.
    const std::size_t in_block = c.rate == 16000 ? 1 : (c.rate == 44100 ? 441 : 3);
    const std::size_t out_block = c.rate == 16000 ? 1 : (c.rate == 44100 ? 160 : 1);
    EXPECT_EQ(out->size(), (frames + in_block - 1) / in_block * out_block);
    expect_standardised(*out);
    // Catches samples passed on at the wrong rate, which length and deviation alone need not show:
    // 48 kHz samples read as 16 kHz would put the tone near 147 Hz.
    EXPECT_NEAR(peak_frequency(*out, 16000.0, 440.0), 440.0, 1.0);
    // The text path decodes straight to one channel; the interleaved samples
    // through the raw path give the same floats.
    auto clip = wav::read(bytes);
    ASSERT_TRUE(clip.has_value()) << clip.error();
    auto raw = P::preprocess_raw_samples(clip->samples, clip->sample_rate, clip->channels);
    ASSERT_TRUE(raw.has_value()) << raw.error();
    EXPECT_EQ(*out, *raw);
  }
}

TEST(Preprocessing, Base64WithSpacesAndADataPrefixMatchesTheBareText) {
  const auto bytes = sv_test::wav16(sv_test::voice_like(400));
  const std::string bare = sv_test::base64(bytes);
  auto plain = P::preprocess_audio(bare);
  auto wrapped = P::preprocess_audio("  \n data:audio/wav;base64," + bare + " \t\n");
  ASSERT_TRUE(plain.has_value()) << plain.error();
  ASSERT_TRUE(wrapped.has_value()) << wrapped.error();
  EXPECT_EQ(*plain, *wrapped);
  EXPECT_EQ(plain->size(), 400u);
  expect_standardised(*plain);
}

TEST(Preprocessing, RefusedInputsNameTheirStep) {
  // The byte count must not be a multiple of three, or there would be no padding to strip and the
  // text would decode.
  std::string unpadded = sv_test::base64(sv_test::wav16(std::vector<float>(3, 0.1f)));
  while (unpadded.back() == '=') unpadded.pop_back();
  auto a = P::preprocess_audio(unpadded);
  ASSERT_FALSE(a.has_value());
  EXPECT_TRUE(a.error().starts_with("Failed to decode base64 audio: ")) << a.error();

  const std::string text = "not a wave file";
  // Valid base64 around plain text gets past the decoding step, so the refusal has to come from
  // the WAV parser.
  auto b =
      P::preprocess_audio(sv_test::base64(std::vector<std::uint8_t>(text.begin(), text.end())));
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error(), "Failed to parse WAV: not a RIFF file");

  test_support::TempDir dir;
  auto c = P::preprocess_audio(
      sv_test::base64(sv_test::sox_tone(dir, 16000, 1, 0.01, "-t wavpcm -b 64 -e floating-point")));
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), "Failed to parse WAV: unsupported float sample width 64 bits");
}

TEST(Preprocessing, EmptyDataChunkGivesAnEmptyList) {
  // A file without samples is a success with an empty list, not an error, so callers have to
  // expect an empty result.
  auto out = P::preprocess_audio(sv_test::base64(sv_test::riff(1, 1, 44100, 16, {}, 0)));
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_TRUE(out->empty());
}

// A thread keeps the tables of the rate it last resampled; nothing of one
// signal reaches the next. A run of calls alternating signals and rates
// (a part batch, a long clip, the direct path of 48 kHz, 19,683 Hz whose
// blocks are too long to be kept) gives what each call gives on a thread of
// its own.
TEST(Preprocessing, ResamplingCallsOnOneThreadMatchFreshThreads) {
  struct Call {
    std::uint32_t rate;
    std::size_t samples;
    std::uint32_t seed;
  };
  // The order matters. 44.1 kHz comes back after other rates, and the 48 kHz call is repeated with
  // the same seed after four others, so leftovers in the thread's tables or buffers would show.
  const Call calls[] = {{44100, 44100 * 2, 1}, {44100, 3000, 2}, {48000, 4801, 3},
                        {44100, 44100, 4},     {19683, 9000, 5}, {11025, 7000, 6},
                        {44100, 441 * 17, 7},  {48000, 4801, 3}};
  // A failure becomes an empty vector. The check for an empty fresh result below is therefore
  // needed, or two failures would compare as equal.
  auto run = [](const Call& c) {
    auto out = resampling::to_16k(sv_test::voice_like(c.samples, c.seed), c.rate);
    return out.has_value() ? *out : std::vector<float>{};
  };
  std::vector<std::vector<float>> fresh;
  for (const Call& c : calls) {
    // Joining at once keeps the results in call order and lets the threads append to the shared
    // vector without a lock.
    std::thread([&] { fresh.push_back(run(c)); }).join();
  }
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(testing::Message() << "call " << i << " at " << calls[i].rate << " Hz");
    ASSERT_FALSE(fresh[i].empty());
    EXPECT_EQ(run(calls[i]), fresh[i]);
  }
}

}  // namespace
}  // namespace speaker_verification::preprocessing
