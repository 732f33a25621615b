/*
 * Checks a windowed-sinc resampler from its parts up to whole signals. The Bessel approximation,
 * tap weight and cutoff are pinned first, since the later tests build on them. After that the fast
 * table version is held against the direct formula, and finally against a numpy script that
 * computes the same sums on its own. The last step writes files to a temporary directory and needs
 * python3 with numpy.
 */
#include "speaker/audio_dsp/kaiser_sinc.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "speech_fixture.h"
#include "support/files.h"

namespace speaker::audio_dsp::kaiser_sinc {
namespace {

TEST(kaiser_sinc_i0, pinned_to_the_abramowitz_stegun_polynomials) {
  // The window's normaliser is this approximation's own value at 5, not the
  // exact 27.239871823604442.
  EXPECT_DOUBLE_EQ(i0(5.0), 27.239871894394888);
  EXPECT_DOUBLE_EQ(i0(0.0), 1.0);
  // Against the exact function (numpy.i0): the polynomials are good to a few
  // parts in 1e7 on both sides of the 3.75 seam.
  struct Case {
    double x;
    double exact;
  };
  // The points 3.74 and 3.75 sit on either side of the seam, so an error in either polynomial, or
  // a jump between them, shows here. Dividing by the exact value makes the tolerance relative,
  // which matters as the function grows from about 1 to almost 19000.
  const Case cases[] = {{0.5, 1.0634833707413234}, {1, 1.2660658777520082},
                        {2, 2.279585302336067},    {3.74, 9.041496849012773},
                        {3.75, 9.118945860844567}, {5, 27.239871823604442},
                        {8, 427.56411572180474},   {12, 18948.92534929631}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(i0(c.x) / c.exact, 1.0, 3e-7);
    EXPECT_DOUBLE_EQ(i0(-c.x), i0(c.x));
  }
}

TEST(kaiser_sinc_weight, window_and_sinc_table) {
  EXPECT_DOUBLE_EQ(weight(0.0, 0.45), 1.0);
  // Distances this close to zero take the value 1 directly, because sin(x)/x would divide by zero
  // at the centre tap.
  EXPECT_DOUBLE_EQ(weight(5e-11, 0.45), 1.0);
  EXPECT_DOUBLE_EQ(weight(13.0001, 0.45), 0.0);
  EXPECT_DOUBLE_EQ(weight(-13.5, 0.15), 0.0);
  // At distance 13 the window's argument reaches 0 and i0(0) is 1, so the window is 1/i0(5), about
  // 0.037, and not zero. The weight drops to zero just past that point, as the 13.0001 case shows.
  EXPECT_NEAR(
      weight(13.0, 0.45),
      std::sin(2 * 13 * std::numbers::pi * 0.45) / (2 * 13 * std::numbers::pi * 0.45) / i0(5.0),
      1e-15);
  EXPECT_DOUBLE_EQ(weight(-2.5, 0.3), weight(2.5, 0.3));
  // The cutoff is 0.45 of the source rate, scaled down by to/from when downsampling: 0.45 * 16000
  // / 48000 = 0.15. Upsampling and equal rates keep 0.45.
  EXPECT_DOUBLE_EQ(cutoff(48000, 16000), 0.15);
  EXPECT_DOUBLE_EQ(cutoff(16000, 48000), 0.45);
  EXPECT_DOUBLE_EQ(cutoff(16000, 16000), 0.45);
}

// The seed is passed in so that a failing case can be repeated with the same samples.
std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> value(-0.9f, 0.9f);
  std::vector<float> out(n);
  for (float& s : out) s = value(generator);
  return out;
}

// The phase table must agree with the formula evaluated tap by tap.
TEST(kaiser_sinc_table, within_1e_6_of_the_formula) {
  struct Case {
    std::uint32_t from;
    std::uint32_t to;
  };
  const Case cases[] = {{48000, 16000}, {44100, 16000}, {22050, 16000}, {8000, 16000},
                        {96000, 16000}, {11025, 16000}, {16000, 48000}, {44100, 48000},
                        {32000, 48000}, {48000, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} -> {}", c.from, c.to));
    const std::vector<float> in = noise(4000, c.from);
    // Multiplying before dividing keeps the fraction: 4000 * 16000 / 48000 gives 1333, while to /
    // from alone would be 0 in integers. The caller's buffer size sets how many outputs are
    // computed.
    const std::size_t count = in.size() * c.to / c.from;
    std::vector<float> table(count), formula(count);
    resample(in, c.from, c.to, table);
    resample_direct(in, c.from, c.to, formula);
    float worst = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
      worst = std::max(worst, std::abs(table[i] - formula[i]));
    EXPECT_LE(worst, 1e-6f);
  }
}

// The formula against an independent numpy rendering of it (with the exact
// Bessel function): agreement shows the taps, positions, cutoff and
// normalisation are the ones described, not just self-consistent.
TEST(kaiser_sinc_formula, agrees_with_numpy) {
  test_support::TempDir dir;
  const std::vector<float> in = noise(1500, 7);
  test_support::write_file(dir.file("in.f32"),
                           std::string(reinterpret_cast<const char*>(in.data()), in.size() * 4));
  // Output i lies at p = i * src / dst and uses up to 25 taps, floor(p) - 12 to floor(p) + 12.
  // From 48000 to 16000, output 10 sits at 30 and reads inputs 18 to 42. Taps beyond either end
  // are left out, and dividing by the sum of the remaining weights keeps the level steady there.
  // The inner where on arg is needed because numpy evaluates both branches, including the
  // division.
  test_support::write_file(dir.file("oracle.py"), R"(import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
src, dst, n = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
ratio = src / dst
cut = 0.5 * 0.9 * dst / src if dst < src else 0.45
out = np.zeros(n)
for i in range(n):
    p = i * ratio
    k = np.arange(int(np.floor(p)) - 12, int(np.floor(p)) + 13)
    k = k[(k >= 0) & (k < len(x))]
    d = k - p
    arg = 2 * d * np.pi * cut
    s = np.where(np.abs(d) < 1e-10, 1.0, np.sin(arg) / np.where(arg == 0, 1, arg))
    u = d / 13
    w = np.where(np.abs(u) <= 1, np.i0(5 * np.sqrt(np.maximum(0, 1 - u * u))) / np.i0(5), 0)
    den = np.sum(s * w)
    out[i] = 0 if abs(den) <= 1e-10 else np.clip(np.sum(x[k] * s * w) / den, -1, 1)
out.astype(np.float32).tofile(sys.argv[5])
)");
  struct Case {
    std::uint32_t from;
    std::uint32_t to;
  };
  for (const Case c :
       {Case{48000, 16000}, Case{44100, 16000}, Case{8000, 16000}, Case{16000, 48000}}) {
    SCOPED_TRACE(fmt::format("{} -> {}", c.from, c.to));
    const std::size_t count = in.size() * c.to / c.from;
    ASSERT_TRUE(test_support::speech::run(fmt::format(
        "/usr/bin/python3 {} {} {} {} {} {}", test_support::speech::quote(dir.file("oracle.py")),
        test_support::speech::quote(dir.file("in.f32")), c.from, c.to, count,
        test_support::speech::quote(dir.file("out.f32")))));
    const auto oracle = test_support::speech::read_f32(dir.file("out.f32"));
    ASSERT_TRUE(oracle.has_value()) << oracle.error();
    // A length mismatch must stop the test here, because the loop below indexes the script's
    // output up to count.
    ASSERT_EQ(oracle->size(), count);
    std::vector<float> ours(count);
    resample(in, c.from, c.to, ours);
    for (std::size_t i = 0; i < count; ++i) EXPECT_NEAR(ours[i], (*oracle)[i], 1e-6) << i;
  }
}

}  // namespace
}  // namespace speaker::audio_dsp::kaiser_sinc
