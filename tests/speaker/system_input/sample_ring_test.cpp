/*
 * Pushes runs of consecutive numbers into a SampleRing and pops them again, so a lost, repeated or
 * reordered sample shows up as a wrong value. The tests cover the capacity, wrapping, a full or
 * empty ring and partial reads.
 */
#include "speaker/system_input/sample_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace speaker::system_input {
namespace {

std::vector<float> counting(std::size_t n, float from) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(SampleRing, HoldsTheDefaultCapacity) {
  SampleRing ring;
  EXPECT_EQ(ring.capacity(), 131072u);
  EXPECT_EQ(ring.push(counting(131073, 0)), 131072u);
  EXPECT_EQ(ring.size(), 131072u);
}

TEST(SampleRing, WrapsAroundInOrder) {
  SampleRing ring(8);
  std::vector<float> out(8);
  // Positions run modulo 16: go round several times, across both halves.
  float next = 0;
  // Carries on across rounds: 7 rounds of 5 make 35 samples, more than twice round the 16
  // positions.
  float expected = 0;
  for (int round = 0; round < 7; ++round) {
    const auto in = counting(5, next);
    ASSERT_EQ(ring.push(in), 5u);
    next += 5;
    const std::size_t got = ring.pop(std::span<float>(out).first(5));
    ASSERT_EQ(got, 5u);
    for (std::size_t i = 0; i < got; ++i) EXPECT_EQ(out[i], expected++);
  }
  EXPECT_EQ(ring.size(), 0u);
}

// A full ring keeps what it holds and refuses the newest samples: with 3 of 4 places taken, 10
// goes in while 11 and 12 are lost.
TEST(SampleRing, FullRingDropsTheTailAndEmptyRingGivesNothing) {
  SampleRing ring(4);
  std::vector<float> out(4);
  EXPECT_EQ(ring.pop(out), 0u);
  EXPECT_EQ(ring.push(counting(3, 0)), 3u);
  EXPECT_EQ(ring.push(counting(3, 10)), 1u);  // only 10 fits
  EXPECT_EQ(ring.size(), 4u);
  ASSERT_EQ(ring.pop(out), 4u);
  EXPECT_EQ(out, (std::vector<float>{0, 1, 2, 10}));
}

// Popping 4 of 6 leaves two samples and exactly four free places, so the second push fits whole
// and must come out after 4 and 5.
TEST(SampleRing, PartialPopLeavesTheRest) {
  SampleRing ring(6);
  ring.push(counting(6, 0));
  std::vector<float> out(4);
  EXPECT_EQ(ring.pop(out), 4u);
  EXPECT_EQ(ring.push(counting(4, 6)), 4u);  // wraps
  std::vector<float> rest(6);
  ASSERT_EQ(ring.pop(rest), 6u);
  EXPECT_EQ(rest, (std::vector<float>{4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace speaker::system_input
