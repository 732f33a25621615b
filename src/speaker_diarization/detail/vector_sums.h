// The dot product behind every cosine of the module, in 32-bit floats over
// eight interleaved partial sums (element i goes to sum i mod 8, the sums are
// added pairwise at the end), so the compiler can keep it in vector registers.
// One definition for all callers, so a cosine computed from precomputed squared
// norms equals cosine_similarity() bit for bit: dot(), cosine_terms() and
// dot_and_square() take
// AVX2 where the processor has it (eight lanes in one register, a multiply and
// an add per step, no fused multiply-add), which rounds exactly as the
// portable dot_portable() below.
#pragma once
#include <array>
#include <cmath>
#include <cstring>
#include <span>

namespace speaker_diarization::detail {

inline float dot_portable(std::span<const float> a, std::span<const float> b) {
  // Two 4-wide vectors of partial sums: lanes 0–3 and 4–7.
  using Lanes = float __attribute__((vector_size(16)));
  Lanes low{}, high{};
  const std::size_t n = a.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    Lanes a0, a1, b0, b1;
    std::memcpy(&a0, a.data() + i, sizeof a0);
    std::memcpy(&a1, a.data() + i + 4, sizeof a1);
    std::memcpy(&b0, b.data() + i, sizeof b0);
    std::memcpy(&b1, b.data() + i + 4, sizeof b1);
    low += a0 * b0;
    high += a1 * b1;
  }
  std::array<float, 8> lanes{low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]};
  for (std::size_t l = 0; i < n; ++i, ++l) lanes[l] += a[i] * b[i];
  return ((lanes[0] + lanes[4]) + (lanes[2] + lanes[6])) +
         ((lanes[1] + lanes[5]) + (lanes[3] + lanes[7]));
}

// dot_portable(a, b), AVX2 where the processor has it.
float dot(std::span<const float> a, std::span<const float> b);

// dot(a, b), dot(a, a) and dot(b, b) in one pass over two vectors of one length.
struct CosineTerms {
  float ab = 0.0f;
  float aa = 0.0f;
  float bb = 0.0f;
};
CosineTerms cosine_terms(std::span<const float> a, std::span<const float> b);

// dot(a, b) and dot(b, b) in one pass, for many vectors b against one a whose
// squared norm is known.
struct DotAndSquare {
  float ab = 0.0f;
  float bb = 0.0f;
};
DotAndSquare dot_and_square(std::span<const float> a, std::span<const float> b);

// dot_and_square(a, b[k]) for four vectors b[k] of a's length at once, each
// equal to it bit for bit.
std::array<DotAndSquare, 4> dot_and_square4(std::span<const float> a,
                                            const std::array<const float*, 4>& b);

// sum[i] += v[i] for i < n, AVX2 where the processor has it (element by
// element, so every path gives the same sums).
void add_into(float* sum, const float* v, std::size_t n);

// add_into(sum, rows[k], n) for k = 0, 1, ... count − 1 in turn, each block
// of eight sums loaded and stored once for all rows (the same sums).
void add_rows_into(float* sum, const float* const* rows, std::size_t count, std::size_t n);

// dot(a, b[k]) for four vectors b[k] of a's length at once, each equal to
// dot_portable() bit for bit (the same lanes summed in the same order); the four
// independent sums keep the adder busy where one alone waits on its latency.
inline std::array<float, 4> dot4(std::span<const float> a, const std::array<const float*, 4>& b) {
  using Lanes = float __attribute__((vector_size(16)));
  std::array<Lanes, 4> low{}, high{};
  const std::size_t n = a.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    Lanes a0, a1;
    std::memcpy(&a0, a.data() + i, sizeof a0);
    std::memcpy(&a1, a.data() + i + 4, sizeof a1);
    for (std::size_t k = 0; k < 4; ++k) {
      Lanes b0, b1;
      std::memcpy(&b0, b[k] + i, sizeof b0);
      std::memcpy(&b1, b[k] + i + 4, sizeof b1);
      low[k] += a0 * b0;
      high[k] += a1 * b1;
    }
  }
  std::array<float, 4> out{};
  for (std::size_t k = 0; k < 4; ++k) {
    std::array<float, 8> lanes{low[k][0],  low[k][1],  low[k][2],  low[k][3],
                               high[k][0], high[k][1], high[k][2], high[k][3]};
    for (std::size_t j = i, l = 0; j < n; ++j, ++l) lanes[l] += a[j] * b[k][j];
    out[k] = ((lanes[0] + lanes[4]) + (lanes[2] + lanes[6])) +
             ((lanes[1] + lanes[5]) + (lanes[3] + lanes[7]));
  }
  return out;
}

// dot / (sqrt(aa) × sqrt(bb)); 0 when either squared norm is not greater than 0.
inline float cosine_from(float dot_ab, float aa, float bb) {
  if (!(aa > 0.0f) || !(bb > 0.0f)) return 0.0f;
  return dot_ab / (std::sqrt(aa) * std::sqrt(bb));
}

}  // namespace speaker_diarization::detail
