/*
 * Checks a logarithm that first raises its input to a floor, against std::log. One test sweeps a
 * wide range of finite values and the neighbours of delicate points, allowing two units in the
 * last place. The other feeds in zeros, negatives, infinities and NaN, both inside a group of four
 * and alone, since the two sizes take different paths.
 */
#include "speaker_diarization/detail/floored_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using speaker_diarization::detail::floored_logs;

constexpr double log_test_floor = 1.1920928955078125e-07;  // float epsilon

// Within two units in the last place of the library's logarithm.
::testing::AssertionResult close_to_library_log(double input, double got) {
  // A NaN compares false with the floor and reaches std::log unchanged, so it is not hidden by the
  // floor.
  const double expected = std::log(input < log_test_floor ? log_test_floor : input);
  // The gap to the next double scales the tolerance to the result. For input 1.0 the expected log
  // is 0 and the gap is about 5e-324, so the answer must be practically exact. An infinite or NaN
  // log cannot pass, because the gap or the difference becomes NaN.
  const double ulp = std::nextafter(std::abs(expected), std::numeric_limits<double>::infinity()) -
                     std::abs(expected);
  if (std::abs(got - expected) <= 2.0 * ulp) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "ln(max(" << input << ", floor)) = " << expected << ", got " << got;
}

TEST(FlooredLogs, MatchesTheLibraryAcrossTheRangeAndAtTheReductionEdges) {
  const double sqrt2 = std::sqrt(2.0);
  // The values next to 1 have logs near zero, where a small absolute error is a large relative
  // one.
  std::vector<double> inputs{1.0,
                             2.0,
                             0.5,
                             4.0,
                             0.25,
                             3.0,
                             0.75,
                             1e-3,
                             1e30,
                             1e300,
                             123.456,
                             log_test_floor,
                             std::nextafter(log_test_floor, 1.0),
                             sqrt2,
                             std::nextafter(sqrt2, 0.0),
                             std::nextafter(sqrt2, 2.0),
                             sqrt2 / 2,
                             std::nextafter(sqrt2 / 2, 0.0),
                             std::nextafter(sqrt2 / 2, 1.0),
                             std::nextafter(1.0, 0.0),
                             std::nextafter(1.0, 2.0),
                             1.0 + 1e-9,
                             1.0 - 1e-9,
                             std::numeric_limits<double>::max()};
  // Energies as the filterbank sees them: from the floor up to loud speech.
  std::mt19937 rng(5);
  // The floor is about 10^-6.9, so roughly one draw in ten falls below it.
  std::uniform_real_distribution<double> exponent(-16.0, 80.0);
  for (int i = 0; i < 2000; ++i) inputs.push_back(std::pow(10.0, exponent(rng)));
  inputs.push_back(7.0);  // an odd count: the last values take the one-at-a-time path
  // 24 fixed values, 2000 random ones and this last one make 2025, which is 506 groups of four and
  // one value over.
  ASSERT_NE(inputs.size() % 4, 0u);

  std::vector<double> out(inputs.size());
  floored_logs(inputs.data(), out.data(), inputs.size(), log_test_floor);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_TRUE(close_to_library_log(inputs[i], out[i])) << "input " << i;
  }
}

TEST(FlooredLogs, ValuesBelowTheFloorAndValuesThatAreNotNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double floor_log = std::log(log_test_floor);
  const struct {
    double input;
    double expected;
  } cases[] = {
      {0.0, floor_log},    {-0.0, floor_log},   {-3.0, floor_log},
      {1e-300, floor_log}, {5e-324, floor_log}, {-inf, floor_log},
      {inf, inf},          {nan, nan},          {1.0, 0.0},
  };
  // Each case alone (one at a time) and beside three ordinary values (four at a time).
  for (const auto& c : cases) {
    // Tries the first and the last place in the group.
    for (const std::size_t position : {0u, 3u}) {
      std::vector<double> in{2.0, 2.0, 2.0, 2.0};
      in[position] = c.input;
      std::vector<double> out(4);
      floored_logs(in.data(), out.data(), 4, log_test_floor);
      double single = 0.0;
      floored_logs(&c.input, &single, 1, log_test_floor);
      for (const double got : {out[position], single}) {
        // NaN is unequal even to itself, so it needs its own check.
        if (std::isnan(c.expected)) {
          EXPECT_TRUE(std::isnan(got)) << c.input;
        } else {
          EXPECT_DOUBLE_EQ(got, c.expected) << c.input;
        }
      }
      // Looks at an ordinary neighbour, log 2, to show that the special value did not disturb the
      // rest of its group.
      EXPECT_TRUE(close_to_library_log(2.0, out[position == 0 ? 1 : 0])) << c.input;
    }
  }
}

}  // namespace
