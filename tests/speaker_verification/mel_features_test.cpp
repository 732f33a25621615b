/*
 * Checks the mel features from the outside and from the inside. Whole clips are compared with a
 * numpy script run as a separate process, within a small tolerance; frame counts, padding,
 * standardisation and the tensor layout are then checked against values that follow from the
 * definition. The AVX2 routines for logarithms and for dither with pre-emphasis are compared bit
 * for bit with scalar code written out in the tests, and are skipped on a machine without AVX2.
 * Running everything needs python3 with numpy, espeak-ng and sox.
 */
#include "speaker_verification/mel_features.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "speaker_verification/audio_fixture.h"
#include "speaker_verification/detail/mel_avx2.h"
#include "speaker_verification/fft.h"

namespace speaker_verification::features {
namespace {

// The same features computed independently with numpy: float64 FFT and sums,
// single precision where the features are defined in it (the log energies
// especially: a quiet bin's spread over the clip can be a few ulps of its log,
// so the log and the window's cosines are rounded once from double, as the C
// library's logf and cosf round).
constexpr const char* numpy_mel_script = R"(import sys
import numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32)
n = len(x)
s = 42
mask = (1 << 64) - 1
noise = np.empty(n, dtype=np.float32)
for i in range(n):
    s = (s * 6364136223846793005 + 1442695040888963407) & mask
    noise[i] = np.float32(s >> 33) * np.float32(2.0 ** -31) - np.float32(1.0)
dither = np.frombuffer(np.uint32(0x3727C5AC).tobytes(), dtype=np.float32)[0]
xd = (noise * dither + x).astype(np.float32)
y = xd.copy()
y[1:] = xd[1:] - np.float32(0.97) * xd[:-1]
w = np.zeros(512, dtype=np.float32)
k = np.arange(400, dtype=np.float32)
arg = (k * np.float32(6.2831855) / np.float32(399)).astype(np.float32)
w[:400] = np.float32(0.5) * (np.float32(1) - np.cos(arg.astype(np.float64)).astype(np.float32))
def mel(f): return np.float32(2595) * np.log10(np.float32(1) + np.float32(f) / np.float32(700))
m = np.array([mel(0) + np.float32(i) * (mel(8000) - mel(0)) / np.float32(81) for i in range(82)], dtype=np.float32)
hz = (np.power(np.float32(10), m / np.float32(2595)) - np.float32(1)) * np.float32(700)
b = np.floor(hz * np.float32(513) / np.float32(16000)).astype(np.int64)
fb = np.zeros((80, 257), dtype=np.float32)
for j in range(80):
    l, c, r = b[j], b[j + 1], b[j + 2]
    for q in range(l, min(c, 257)): fb[j, q] = (q - l) / (c - l)
    for q in range(c, min(r, 257)): fb[j, q] = (r - q) / (r - c)
T = (n - 512) // 160 + 1
frames = np.stack([y[t * 160:t * 160 + 512] * w for t in range(T)]).astype(np.float64)
p = np.abs(np.fft.rfft(frames, axis=1)) ** 2
E = (p @ fb.T.astype(np.float64)).astype(np.float32)
L = np.log((E + np.float32(2.0 ** -24)).astype(np.float64)).astype(np.float32)
mu = L.astype(np.float64).mean(axis=0).astype(np.float32)
d = (L - mu).astype(np.float32)
sd = np.maximum(np.sqrt((d.astype(np.float64) ** 2).mean(axis=0)).astype(np.float32), np.float32(1e-10))
F = (d / sd).astype(np.float32)
pad = (16 - T % 16) % 16
F = np.concatenate([F, np.zeros((pad, 80))]) if pad else F
F.astype(np.float32).tofile(sys.argv[2])
b.astype(np.float32).tofile(sys.argv[3])
)";

// Samples and results pass through raw float32 files: the script reads the first path, writes the
// features to the second and the filter edges to the third. The ASSERT macros return from this
// helper only, so a caller goes on to its next clip after a failure.
void expect_matches_numpy(const std::vector<float>& samples, const char* what) {
  SCOPED_TRACE(what);
  test_support::TempDir dir;
  test_support::write_file(dir.file("mel.py"), numpy_mel_script);
  sv_test::write_floats(dir.file("in.f32"), samples);
  sv_test::run_ok(fmt::format("/usr/bin/python3 {} {} {} {}", sv_test::quote(dir.file("mel.py")),
                              sv_test::quote(dir.file("in.f32")),
                              sv_test::quote(dir.file("out.f32")),
                              sv_test::quote(dir.file("edges.f32"))));
  const std::vector<float> expected = sv_test::read_floats(dir.file("out.f32"));
  const std::vector<float> edges = sv_test::read_floats(dir.file("edges.f32"));
  const std::vector<std::size_t> ours = filter_edges(titanet_config());
  // The edges are compared before the features, so a wrong filter bank shows up as such and not
  // just as a large feature error. They are whole numbers up to 256, which float32 holds exactly.
  ASSERT_EQ(edges.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i)
    EXPECT_EQ(static_cast<std::size_t>(edges[i]), ours[i]);

  auto got = extract_mel_features(samples, titanet_config());
  ASSERT_TRUE(got.has_value()) << got.error();
  // The script writes one frame after another, 80 values each, with the zero frames of the padding
  // included. Value m of frame t is thus at t * 80 + m, and both sides must have padded to the
  // same length.
  ASSERT_EQ(got->size() * 80, expected.size());
  // Keeping just the largest difference and its place gives one message per clip instead of one
  // for each of thousands of values.
  float worst = 0;
  std::size_t worst_t = 0, worst_m = 0;
  for (std::size_t t = 0; t < got->size(); ++t) {
    for (std::size_t m = 0; m < 80; ++m) {
      const float d = std::abs((*got)[t][m] - expected[t * 80 + m]);
      if (d > worst) {
        worst = d;
        worst_t = t;
        worst_m = m;
      }
    }
  }
  EXPECT_LE(worst, 1e-4f) << "frame " << worst_t << " mel " << worst_m << ": "
                          << (*got)[worst_t][worst_m] << " vs " << expected[worst_t * 80 + worst_m];
}

TEST(MelFeatures, MatchNumpyOnSilenceASineAndSpeech) {
  // Zero samples still give features, because the dither is added before the spectrum is taken.
  // The 16000 samples make (16000 - 512) / 160 + 1 = 97 frames, padded to 112.
  expect_matches_numpy(std::vector<float>(16000, 0.0f), "silence");
  std::vector<float> sine(24000);
  for (std::size_t i = 0; i < sine.size(); ++i) {
    sine[i] = 0.5f * static_cast<float>(
                         std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000.0));
  }
  expect_matches_numpy(sine, "sine");

  test_support::TempDir dir;
  const auto raw = dir.file("speech.wav");
  const auto at16k = dir.file("speech16k.wav");
  sv_test::run_ok(fmt::format("espeak-ng -w {} 'the quick brown fox jumps over the lazy dog'",
                              sv_test::quote(raw)));
  // The synthesised speech is converted to the 16000 Hz mono that the features are defined for.
  sv_test::run_ok(fmt::format("sox {} -r 16000 -c 1 -b 16 {} 2>/dev/null", sv_test::quote(raw),
                              sv_test::quote(at16k)));
  const std::vector<float> speech = sv_test::sox_decode(dir, at16k);
  // More than one second of audio must come back, so that an empty or cut-off decode cannot pass
  // as a speech test.
  ASSERT_GT(speech.size(), 16000u);
  expect_matches_numpy(speech, "espeak-ng");
}

TEST(MelFeatures, DitherAndFilterEdgesAreTheFixedOnes) {
  // The generator starts at 42 and steps once before its first draw; the state shifted right by 33
  // bits leaves 31 bits. Scaled by 2^-31, this draw is about 0.568, and less 1 about -0.432, which
  // is then multiplied by the dither.
  EXPECT_EQ(first_dither_draw(), 1220265334u);
  const std::vector<std::size_t> edges = filter_edges(titanet_config());
  // Each of the 80 filters spans three neighbouring edges, so 80 + 2 are needed.
  ASSERT_EQ(edges.size(), 82u);
  // Low bands are narrower than one FFT bin, so rounding down makes some edges coincide, such as
  // 0, 0 and 2, 2. The slope between two equal edges is empty, and code that divides by its width
  // must not run for it.
  EXPECT_EQ(std::vector<std::size_t>(edges.begin(), edges.begin() + 11),
            (std::vector<std::size_t>{0, 0, 1, 2, 2, 3, 4, 5, 6, 7, 8}));
  // The last edge is 8000 * 513 / 16000 = 256.5, rounded down to 256, the highest index of the 257
  // spectrum bins.
  EXPECT_EQ(std::vector<std::size_t>(edges.end() - 5, edges.end()),
            (std::vector<std::size_t>{223, 231, 239, 247, 256}));
}

TEST(MelFeatures, FrameCountsAndPadding) {
  struct Case {
    std::size_t samples;
    std::size_t real_frames;
    std::size_t padded;
  };
  // The frame count is (samples - 512) / 160 + 1, rounded down. 80031 samples give 79519 / 160 =
  // 496 and so 497 frames, while one more sample completes the next hop and gives 498. Both are
  // padded to 512, the next multiple of 16. The last case has exactly 16 frames and must gain
  // none.
  for (const Case c : {Case{512, 1, 16}, Case{80000, 497, 512}, Case{80031, 497, 512},
                       Case{80032, 498, 512}, Case{512 + 160 * 15, 16, 16}}) {
    const std::vector<float> x = sv_test::voice_like(c.samples);
    auto f = extract_mel_features(x, titanet_config());
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->size(), c.padded) << c.samples;
    // Padding is exact zeros added after the normalisation; had it been there before, it would
    // have shifted each band's mean and spread.
    for (std::size_t t = c.real_frames; t < f->size(); ++t) {
      EXPECT_EQ((*f)[t], std::vector<float>(80, 0.0f));
    }
  }
}

// 511 samples are one short of a single 512-sample window, the longest input that yields no frame.
// It comes back as an error value, not as an empty result.
TEST(MelFeatures, TooShortIsRefused) {
  auto f = extract_mel_features(std::vector<float>(511, 0.1f), titanet_config());
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error(), "Audio too short for feature extraction");
}

// With one frame the mean of each band is the value itself, so the difference is 0. The spread is
// 0 too, and a lower bound on the divisor, 1e-10 in the script, turns 0 / 0 into 0.
TEST(MelFeatures, OneFrameNormalisesToZeros) {
  auto f = extract_mel_features(sv_test::voice_like(512), titanet_config());
  ASSERT_TRUE(f.has_value());
  for (const auto& frame : *f) EXPECT_EQ(frame, std::vector<float>(80, 0.0f));
}

TEST(MelFeatures, SameInputSameBitsAndStandardisedBins) {
  const std::vector<float> x = sv_test::voice_like(80000);
  auto a = extract_mel_features(x, titanet_config());
  auto b = extract_mel_features(x, titanet_config());
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a, *b);
  // Filter 2 weighs nothing (its edges are 1, 2, 2): its bin is constant, so zeros.
  for (std::size_t t = 0; t < 497; ++t) EXPECT_EQ((*a)[t][2], 0.0f);
  // Sums run over the 497 real frames only, since the padding takes no part in the statistics. The
  // spread divides by 497 and not by 496, as the script's mean of squares does.
  for (std::size_t m = 0; m < 80; ++m) {
    double sum = 0, squares = 0;
    for (std::size_t t = 0; t < 497; ++t) sum += (*a)[t][m];
    const double mean = sum / 497;
    for (std::size_t t = 0; t < 497; ++t) squares += ((*a)[t][m] - mean) * ((*a)[t][m] - mean);
    EXPECT_NEAR(mean, 0.0, 1e-4) << m;
    if (squares == 0) continue;  // a constant bin is all zeros
    EXPECT_NEAR(std::sqrt(squares / 497), 1.0, 1e-3) << m;
  }
}

// The model's layout holds the same features whatever the padding: each
// padding puts the batches of eight frames at other places in the rows (some
// batches only partly fit), and the frames past the clip's are zeros.
TEST(MelFeatures, TheModelsLayoutHoldsTheFramesWhateverThePadding) {
  // The clips have 13 and 498 real frames. With pad_to 5 these become 15 and 500, with 64 they
  // become 64 and 512, and with 3 the second stays at 498 because it already divides evenly.
  for (const std::size_t samples : {std::size_t{512 + 160 * 12}, std::size_t{80032}}) {
    const std::vector<float> x = sv_test::voice_like(samples);
    auto reference = extract_mel_features(x, titanet_config());
    ASSERT_TRUE(reference.has_value());
    const std::size_t real = (samples - 512) / 160 + 1;
    for (const std::size_t pad_to : std::initializer_list<std::size_t>{0, 1, 3, 5, 16, 64}) {
      SCOPED_TRACE(testing::Message() << samples << " samples, pad_to " << pad_to);
      MelConfig config = titanet_config();
      config.pad_to = pad_to;
      auto tensor = extract_mel_tensor(x, config);
      ASSERT_TRUE(tensor.has_value());
      // The conditional applies to the whole || expression. The test for 0 has to come first,
      // because real % 0 is undefined; 0 means no padding.
      const std::size_t padded =
          pad_to == 0 || real % pad_to == 0 ? real : real + pad_to - real % pad_to;
      ASSERT_EQ(tensor->frames, padded);
      ASSERT_EQ(tensor->n_mels, 80u);
      ASSERT_EQ(tensor->values.size(), 80 * padded);
      for (std::size_t m = 0; m < 80; ++m) {
        for (std::size_t t = 0; t < padded; ++t) {
          const float want = t < real ? (*reference)[t][m] : 0.0f;
          // The tensor is the transpose of the reference: one row per band, each padded frames
          // long, so band m starts at m * padded. Equality is exact because both come from the
          // same computation.
          ASSERT_EQ(tensor->values[m * padded + t], want) << "mel " << m << " frame " << t;
        }
      }
    }
  }
}

// The AVX2 logarithms give the C library's bits: ordinary energies, values
// whose logarithm lies within a few units of a single-precision rounding
// midpoint, and what lies outside the positive normal floats. Seven bands
// (an odd count) written eleven apart; the gaps are left alone.
TEST(MelFeatures, BatchLogarithmsAreTheCLibrarysRounded) {
  // The routine must not be called without AVX2, as its instructions would stop the process. The
  // skip also leaves the test function at once.
  if (fft::best_isa() != fft::Isa::avx2) GTEST_SKIP() << "no AVX2 here";
  // Converted to float, 1e-300 becomes 0 and 1e39 becomes infinity, while 1e-45 and 0x1p-127 are
  // subnormal. With eps 0 these reach the logarithm as they are; with eps 2^-24 the zero turns
  // into an ordinary positive number, so the two rounds take different paths through the special
  // values.
  const std::vector<double> inputs = {0.0,
                                      1e-300,
                                      0x1.a0b4a4p-24,
                                      0x1.312936p-23,
                                      0x1.cbfbd8p-23,
                                      0x1.13b9ecp-21,
                                      0x1.6b1134p-20,
                                      0x1.5e4ecep-17,
                                      1.0,
                                      1.0 - 0x1p-24,
                                      1.0 + 0x1p-23,
                                      0.5,
                                      2.0,
                                      3.0e-8,
                                      12345.678,
                                      0x1.fffffep127,
                                      1e39,
                                      -1.0,
                                      std::nan(""),
                                      1e-45,
                                      0.7071067,
                                      1.4142135,
                                      6.02e23,
                                      1e-20,
                                      0.25 + 0x1p-30,
                                      88.7,
                                      0x1p-126,
                                      0x1p-127};
  constexpr std::size_t bands = 7;
  constexpr std::size_t stride = 11;
  for (const float eps : {0.0f, 0x1p-24f}) {
    // Seven bands of eight frames take 56 values, so the 28 inputs appear exactly twice in each
    // round. Shifting the start by 5 moves each input to other lanes and bands, because a special
    // value must not disturb its neighbours wherever it sits.
    for (std::size_t shift = 0; shift < inputs.size(); shift += 5) {
      std::vector<fft::Lanes<double>> energies(bands);
      for (std::size_t m = 0; m < bands; ++m) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
          energies[m].re[lane] = inputs[(shift + 8 * m + 2 * lane) % inputs.size()];
          energies[m].im[lane] = inputs[(shift + 8 * m + 2 * lane + 1) % inputs.size()];
        }
      }
      // The buffer is filled with -7 so that a write into the three unused places after each
      // band's eight frames is noticed.
      std::vector<float> out(bands * stride, -7.0f);
      detail::log_energies_avx2(energies.data(), bands, eps, out.data(), stride);
      for (std::size_t m = 0; m < bands; ++m) {
        for (std::size_t f = 0; f < stride; ++f) {
          const float got = out[m * stride + f];
          if (f >= 8) {
            EXPECT_EQ(got, -7.0f) << "gap " << m << "/" << f;
            continue;
          }
          // Each lane carries two frames, the even one in re and the odd one in im: frame 5 is
          // im[2].
          const double energy = f % 2 == 0 ? energies[m].re[f / 2] : energies[m].im[f / 2];
          // The order of rounding is part of the definition: the energy is rounded to float, eps
          // is added in float, and the logarithm is taken in double and rounded once. Adding eps
          // in double could change the last bit.
          const float x = static_cast<float>(energy) + eps;
          const float want = static_cast<float>(std::log(static_cast<double>(x)));
          // The bits are compared because NaN is not equal to itself, so a float comparison would
          // fail for the NaN and -1 inputs even when both sides agree.
          EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
              << "log of " << x << " (band " << m << ", frame " << f << ")";
        }
      }
    }
  }
}

// A thread keeps the tables of the configuration it last used; nothing of one
// clip reaches the next. Calls alternating clips and configurations give what
// each call gives on a thread of its own.
TEST(MelFeatures, CallsOnOneThreadMatchFreshThreads) {
  MelConfig narrow = titanet_config();
  narrow.n_mels = 64;
  narrow.pad_to = 0;
  MelConfig plain = titanet_config();
  plain.dither = 0.0f;
  plain.preemph = 0.0f;
  struct Call {
    MelConfig config;
    std::size_t samples;
    std::uint32_t seed;
  };
  // The first and last calls are identical, with shorter clips, another band count and other
  // conditioning in between, so anything left over from those would show. Calls 3 and 4 share clip
  // and seed and differ only in configuration.
  const Call calls[] = {{titanet_config(), 80000, 1},
                        {titanet_config(), 512 + 160 * 3, 2},
                        {narrow, 20000, 3},
                        {titanet_config(), 16000, 4},
                        {plain, 16000, 4},
                        {titanet_config(), 80000, 1}};
  // A failed extraction becomes an empty vector. The check for emptiness further down is needed
  // because two failures would otherwise compare equal.
  auto run = [](const Call& c) {
    auto out = extract_mel_tensor(sv_test::voice_like(c.samples, c.seed), c.config);
    return out.has_value() ? out->values : std::vector<float>{};
  };
  std::vector<std::vector<float>> fresh;
  for (const Call& c : calls) {
    // Each thread is joined before the next one starts, so the results arrive in call order and
    // fresh needs no lock. The captured references also stay valid until then.
    std::thread([&] { fresh.push_back(run(c)); }).join();
  }
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(testing::Message() << "call " << i);
    ASSERT_FALSE(fresh[i].empty());
    // These calls all run on the test's own thread, one after the other, unlike the results they
    // are compared with.
    EXPECT_EQ(run(calls[i]), fresh[i]);
  }
  EXPECT_NE(fresh[3], fresh[4]);  // dither and pre-emphasis off change the features
}

// The AVX2 dither and pre-emphasis against the definition, one sample after
// the other: draw i of the generator (seed 42) shifted right 33 bits, times
// 2^-31, less 1, times the dither, plus the sample; then less 0.97 times the
// previous such value. Dither and emphasis each on and off; lengths around the
// groups of four.
TEST(MelFeatures, AvxDitherAndEmphasisFollowTheGeneratorSampleBySample) {
  if (fft::best_isa() != fft::Isa::avx2) GTEST_SKIP() << "no AVX2 here";
  constexpr std::uint64_t a = 6364136223846793005ULL;
  constexpr std::uint64_t c = 1442695040888963407ULL;
  // Holds the generator's states for samples 0 to 3, already stepped from the seed. Starting from
  // the bare seed would shift each draw by one.
  std::uint64_t initial[4];
  std::uint64_t s = 42;
  for (std::uint64_t& state : initial) {
    s = s * a + c;
    state = s;
  }
  // Four steps of the generator as one.
  const std::uint64_t a4 = a * a * a * a;
  // Expanding four steps of s * a + c gives a^4 * s + c * (a^3 + a^2 + a + 1), and this is the
  // second term. Unsigned arithmetic wraps at 2^64, which is exactly the generator's modulus.
  const std::uint64_t c4 = ((c * a + c) * a + c) * a + c;
  const float dither = titanet_config().dither;
  for (const std::size_t n : std::initializer_list<std::size_t>{0, 1, 3, 4, 5, 8, 1001}) {
    // One sample more than asked for is created, so that length 0 still has a real buffer and the
    // element after the output can be watched.
    const std::vector<float> x = sv_test::voice_like(n + 1, 5);
    for (const bool with_dither : {true, false}) {
      for (const float preemph : {0.97f, 0.0f}) {
        SCOPED_TRACE(testing::Message()
                     << n << " samples, dither " << with_dither << ", preemph " << preemph);
        std::vector<float> out(n + 1, -5.0f);
        detail::condition_avx2(x.data(), n, with_dither ? dither : 0.0f, preemph, initial, a4, c4,
                               out.data());
        std::uint64_t state = 42;
        float previous = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
          state = state * a + c;
          float d = x[i];
          if (with_dither) {
            const float unit =
                static_cast<float>(static_cast<std::int32_t>(state >> 33)) * 0x1p-31f;
            // The shift leaves 31 bits, so the signed conversion is never negative and unit lies
            // between 0 and 1. The noise therefore lies between -dither and 0. Since bits are
            // compared, the order of the operations matters: subtract, scale, then add the sample.
            d = (unit + -1.0f) * dither + x[i];
          }
          // The previous value is the dithered sample before emphasis, not the last output, so
          // errors do not feed forward. The first sample has 0 before it and passes unchanged.
          const float want = preemph > 0.0f ? d - preemph * previous : d;
          previous = d;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(want))
              << "sample " << i;
        }
        EXPECT_EQ(out[n], -5.0f);  // nothing written past the samples
      }
    }
  }
}

}  // namespace
}  // namespace speaker_verification::features
