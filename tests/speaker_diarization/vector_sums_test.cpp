#include "speaker_diarization/detail/vector_sums.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "speaker_diarization/cosine.h"

namespace {

namespace sd = speaker_diarization::detail;

std::uint32_t float_bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Whichever path the processor takes, every sum rounds as the portable one:
// the clusterer's cosines, and so its decisions, are the same on every
// machine. Lengths with and without a tail past the last block of eight.
TEST(VectorSums, EveryPathRoundsAsThePortableOne) {
  std::mt19937 rng(17);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (const std::size_t length : {0u, 1u, 7u, 8u, 13u, 192u, 195u, 512u}) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<float> a(length), b(length);
      for (float& x : a) x = noise(rng) * 3.0f;
      for (float& x : b) x = noise(rng) * 1e-3f;
      const sd::CosineTerms t = sd::cosine_terms(a, b);
      EXPECT_EQ(float_bits(sd::dot(a, b)), float_bits(sd::dot_portable(a, b))) << length;
      EXPECT_EQ(float_bits(t.ab), float_bits(sd::dot_portable(a, b))) << length;
      EXPECT_EQ(float_bits(t.aa), float_bits(sd::dot_portable(a, a))) << length;
      EXPECT_EQ(float_bits(t.bb), float_bits(sd::dot_portable(b, b))) << length;
      const sd::DotAndSquare d = sd::dot_and_square(a, b);
      EXPECT_EQ(float_bits(d.ab), float_bits(sd::dot_portable(a, b))) << length;
      EXPECT_EQ(float_bits(d.bb), float_bits(sd::dot_portable(b, b))) << length;
      // Four at once: b and three more of other scales.
      std::vector<std::vector<float>> more(3, std::vector<float>(length));
      for (std::size_t k = 0; k < 3; ++k) {
        for (float& x : more[k]) x = noise(rng) * static_cast<float>(k + 1);
      }
      const auto four =
          sd::dot_and_square4(a, {b.data(), more[0].data(), more[1].data(), more[2].data()});
      const std::vector<float>* fours[] = {&b, &more[0], &more[1], &more[2]};
      for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(float_bits(four[k].ab), float_bits(sd::dot_portable(a, *fours[k])))
            << length << " #" << k;
        EXPECT_EQ(float_bits(four[k].bb), float_bits(sd::dot_portable(*fours[k], *fours[k])))
            << length << " #" << k;
      }
      std::vector<float> sums = a;
      sd::add_into(sums.data(), b.data(), length);
      for (std::size_t i = 0; i < length; ++i)
        ASSERT_EQ(float_bits(sums[i]), float_bits(a[i] + b[i]));
      // Several rows in one sweep add as one row after another.
      const float* rows[] = {b.data(), more[0].data(), more[1].data(), more[2].data()};
      std::vector<float> swept = a;
      sd::add_rows_into(swept.data(), rows, 4, length);
      for (std::size_t i = 0; i < length; ++i) {
        ASSERT_EQ(float_bits(swept[i]),
                  float_bits(((a[i] + b[i]) + more[0][i]) + more[1][i] + more[2][i]))
            << length << " @" << i;
      }
      EXPECT_EQ(float_bits(speaker_diarization::embedding::cosine_similarity(a, b)),
                float_bits(sd::cosine_from(sd::dot_portable(a, b), sd::dot_portable(a, a),
                                           sd::dot_portable(b, b))))
          << length;
    }
  }
}

}  // namespace
