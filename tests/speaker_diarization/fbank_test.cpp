/*
 * Compares the filterbank with a separate numpy implementation and pins down its edge cases. Each
 * comparison writes the samples to a temporary directory, runs the Python script on them, reads
 * back its flat array of 80 values per frame and looks at the largest difference. The
 * parameterised tests do this for both windows, over different signals and frame counts. The plain
 * tests need no Python: they cover input that is too short, a single frame, the frame count and
 * the effect of the window flag.
 */
#include "speaker_diarization/fbank.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "speaker_diarization/peers.h"

namespace {

using speaker_diarization::fbank::compute_with;

// An independent filterbank in numpy (double precision, numpy's FFT, the
// filter edges as mel values), written from the definition of
// Kaldi's fbank with mean removal.
constexpr const char* numpy_fbank = R"(import sys
import numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
hamming = sys.argv[3] == "hamming"
n = np.arange(400)
a = 2 * np.pi * n / 399
w = 0.54 - 0.46 * np.cos(a) if hamming else (0.5 - 0.5 * np.cos(a)) ** 0.85
mel = lambda f: 1127.0 * np.log(1.0 + f / 700.0)
lo, step = 31.748642, 34.670238
freqs = np.arange(257) * 16000 / 512
fm = mel(freqs)
W = np.zeros((80, 257))
for m in range(80):
    l, c, r = lo + m * step, lo + (m + 1) * step, lo + (m + 2) * step
    for k in range(257):
        if not (0 < freqs[k] < 8000):
            continue
        if l < fm[k] < r:
            W[m, k] = (fm[k] - l) / (c - l) if fm[k] <= c else (r - fm[k]) / (r - c)
T = (len(x) - 400) // 160 + 1
out = np.zeros((T, 80))
for i in range(T):
    f = x[i * 160:i * 160 + 400].copy()
    f -= f.mean()
    f = np.concatenate(([f[0] - 0.97 * f[0]], f[1:] - 0.97 * f[:-1]))
    f *= w
    p = np.abs(np.fft.rfft(f, 512)) ** 2
    out[i] = np.log(np.maximum(W @ p, np.finfo(np.float32).eps))
out -= out.mean(axis=0)
out.astype(np.float32).tofile(sys.argv[2])
)";

// One window choice: the name labels the test, and the flag goes to both compute_with and the
// script.
struct FbankCase {
  const char* name;
  bool hamming;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing parameter
// instead of its raw bytes.
void PrintTo(const FbankCase& c, std::ostream* os) { *os << c.name; }

class FbankAgainstNumpy : public ::testing::TestWithParam<FbankCase> {};

// Samples at 16 kHz. The phase is rounded in float, which does no harm because both
// implementations read the same stored samples.
std::vector<float> sine(std::size_t n, float hz, float amplitude) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = amplitude *
             std::sin(2.0f * std::numbers::pi_v<float> * hz * static_cast<float>(i) / 16000.0f);
  }
  return out;
}

void expect_matches_numpy(const test_support::TempDir& dir, const std::vector<float>& samples,
                          bool hamming, const std::string& label) {
  // Each call overwrites in.f32 and out.f32, so calls that share a directory must run one after
  // another.
  diar_test::write_floats(dir.file("in.f32"), samples);
  // The script compares its third argument with "hamming" and takes the other window for any other
  // word.
  diar_test::run_python(
      dir, numpy_fbank,
      fmt::format("{} {} {}", diar_test::quote(dir.file("in.f32")),
                  diar_test::quote(dir.file("out.f32")), hamming ? "hamming" : "povey"));
  const std::vector<float> expected = diar_test::read_floats(dir.file("out.f32"));
  const auto frames = compute_with(samples, hamming);
  ASSERT_TRUE(frames.has_value()) << frames.error();
  // The sizes must agree before expected is indexed as i * 80 + m: 98 frames need 7840 values. A
  // fatal failure here leaves only this helper, and the calling test goes on.
  ASSERT_EQ(frames->size() * 80, expected.size()) << label;
  float worst = 0.0f;
  for (std::size_t i = 0; i < frames->size(); ++i) {
    ASSERT_EQ((*frames)[i].size(), 80u);
    for (std::size_t m = 0; m < 80; ++m) {
      worst = std::max(worst, std::fabs((*frames)[i][m] - expected[i * 80 + m]));
    }
  }
  EXPECT_LE(worst, 1e-4f) << label;
}

TEST_P(FbankAgainstNumpy, SpeechSineDcAndSilenceMatch) {
  const test_support::TempDir dir;
  const bool hamming = GetParam().hamming;
  const std::vector<float> speech =
      diar_test::espeak_speech(dir, "The quarterly numbers look better than we expected.");
  // Keeps the subtraction below from wrapping: with 16001 samples, middle is 8000 - 8000 = 0 and
  // the cut ends at 16000.
  ASSERT_GT(speech.size(), 16000u);
  // A 1 s window from the middle of the sentence, as the worker would cut it.
  const std::size_t middle = speech.size() / 2 - 8000;
  expect_matches_numpy(dir,
                       {speech.begin() + static_cast<long>(middle),
                        speech.begin() + static_cast<long>(middle + 16000)},
                       hamming, "speech");
  expect_matches_numpy(dir, sine(16000, 440.0f, 0.5f), hamming, "sine");
  // Removing the mean turns a constant into zeros, so this signal and the silent one both put each
  // filter on the log floor, and removing the column mean then leaves zeros.
  expect_matches_numpy(dir, std::vector<float>(16000, 0.25f), hamming, "dc");
  expect_matches_numpy(dir, std::vector<float>(16000, 0.0f), hamming, "silence");
}

// Frames are transformed eight at a time, in pairs: counts that fill the last
// batch exactly (8), leave one frame over (9, 97), fill part of one (4, 2) or
// leave a frame without a partner (1) all match.
TEST_P(FbankAgainstNumpy, OddFrameCountsMatch) {
  const test_support::TempDir dir;
  const bool hamming = GetParam().hamming;
  std::vector<float> chirp(15'919);
  for (std::size_t i = 0; i < chirp.size(); ++i) {
    const auto t = static_cast<float>(i) / 16000.0f;
    // The pitch climbs from 200 Hz to about 3.2 kHz, so each frame has its own spectrum and frames
    // swapped within a batch would not match.
    chirp[i] = 0.4f * std::sin(2.0f * std::numbers::pi_v<float> * (200.0f + 1500.0f * t) * t);
  }
  // (15919 - 400) / 160 rounds down to 96, plus one makes 97 frames; the 159 samples left over are
  // ignored.
  expect_matches_numpy(dir, chirp, hamming, "97 frames");
  expect_matches_numpy(dir, {chirp.begin(), chirp.begin() + 1'680}, hamming, "9 frames");
  expect_matches_numpy(dir, {chirp.begin() + 3'000, chirp.begin() + 4'520}, hamming, "8 frames");
  expect_matches_numpy(dir, {chirp.begin(), chirp.begin() + 1'000}, hamming, "4 frames");
  expect_matches_numpy(dir, {chirp.begin() + 5'000, chirp.begin() + 5'560}, hamming, "2 frames");
  // With one frame the column mean is the frame itself, so both sides are zero and this mainly
  // checks that a lone frame is handled.
  expect_matches_numpy(dir, {chirp.begin() + 7'000, chirp.begin() + 7'400}, hamming, "1 frame");
}

// The generator gives test names ending in /povey and /hamming; GoogleTest needs these suffixes to
// be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Windows, FbankAgainstNumpy,
                         ::testing::Values(FbankCase{"povey", false}, FbankCase{"hamming", true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Fbank, TooShortForOneFrameIsRefused) {
  const auto frames = compute_with(std::vector<float>(399, 0.1f), false);
  ASSERT_FALSE(frames.has_value());
  EXPECT_EQ(frames.error(), "audio too short for a single FBank frame");
  EXPECT_FALSE(compute_with({}, true).has_value());
}

TEST(Fbank, ExactlyOneFrameIsAllZeroAfterMeanRemoval) {
  const auto frames = compute_with(sine(400, 300.0f, 0.3f), false);
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 1u);
  // The mean over one frame equals its value, and x - x is exactly 0, so no tolerance is needed.
  for (const float v : (*frames)[0]) EXPECT_EQ(v, 0.0f);
}

TEST(Fbank, FrameCountFollowsLength) {
  const struct {
    std::size_t samples;
    // The count is 1 + (samples - 400) / 160 in whole numbers: 559 gives 1 + 0, 560 gives 1 + 1.
    std::size_t frames;
  } cases[] = {{400, 1}, {559, 1}, {560, 2}, {15919, 97}, {15920, 98}, {16000, 98}};
  for (const auto& c : cases) {
    const auto frames = compute_with(sine(c.samples, 200.0f, 0.2f), true);
    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(frames->size(), c.frames) << c.samples;
  }
}

TEST(Fbank, WindowsDifferOnTheSameInput) {
  std::vector<float> x = sine(16000, 440.0f, 0.5f);
  // The squared index modulo a prime spreads energy over many filters, so the windows differ in
  // more than the bins around the sine.
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] += 0.2f * std::sin(0.013f * static_cast<float>(i * i % 9973));
  const auto povey = compute_with(x, false);
  const auto hamming = compute_with(x, true);
  ASSERT_TRUE(povey.has_value() && hamming.has_value());
  float diff = 0.0f;
  for (std::size_t i = 0; i < povey->size(); ++i) {
    for (std::size_t m = 0; m < 80; ++m) diff += std::fabs((*povey)[i][m] - (*hamming)[i][m]);
  }
  // Summed over 98 * 80 values this asks for a mean difference of only about 1.3e-4, enough to
  // show that the flag is not ignored.
  EXPECT_GT(diff, 1.0f);
}

}  // namespace
