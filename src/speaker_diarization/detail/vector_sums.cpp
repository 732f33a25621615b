// Built with -ffp-contract=off (see CMakeLists.txt): a multiply and an add
// stay two roundings, as in the portable code.
#include "speaker_diarization/detail/vector_sums.h"

#include <immintrin.h>

namespace speaker_diarization::detail {
namespace {

// The eight lanes added as dot_portable() adds them.
float lane_total(const std::array<float, 8>& lanes) {
  // Lane l is first paired with l + 4, which is the low half of a register plus its high half;
  // lane_totals8() depends on this bracketing. Lanes 1 to 8 give (6 + 10) + (8 + 12) = 36. Another
  // grouping could round differently and break the bitwise match with dot_portable().
  return ((lanes[0] + lanes[4]) + (lanes[2] + lanes[6])) +
         ((lanes[1] + lanes[5]) + (lanes[3] + lanes[7]));
}

__attribute__((target("avx2"))) float dot_avx2(const float* a, const float* b, std::size_t n) {
  __m256 sum = _mm256_setzero_ps();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
  }
  std::array<float, 8> lanes;
  _mm256_storeu_ps(lanes.data(), sum);
  // The main loop stops at a multiple of eight, so restarting l at 0 keeps element i in lane i mod
  // 8. For n = 11, elements 8, 9 and 10 go to lanes 0, 1 and 2.
  for (std::size_t l = 0; i < n; ++i, ++l) lanes[l] += a[i] * b[i];
  return lane_total(lanes);
}

// Each of the three sums goes through the same steps as in dot_avx2(), so each equals the separate
// dot product bit for bit while the inputs are loaded once.
__attribute__((target("avx2"))) CosineTerms cosine_terms_avx2(const float* a, const float* b,
                                                              std::size_t n) {
  __m256 ab = _mm256_setzero_ps();
  __m256 aa = _mm256_setzero_ps();
  __m256 bb = _mm256_setzero_ps();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 x = _mm256_loadu_ps(a + i);
    const __m256 y = _mm256_loadu_ps(b + i);
    ab = _mm256_add_ps(ab, _mm256_mul_ps(x, y));
    aa = _mm256_add_ps(aa, _mm256_mul_ps(x, x));
    bb = _mm256_add_ps(bb, _mm256_mul_ps(y, y));
  }
  std::array<float, 8> lanes_ab, lanes_aa, lanes_bb;
  _mm256_storeu_ps(lanes_ab.data(), ab);
  _mm256_storeu_ps(lanes_aa.data(), aa);
  _mm256_storeu_ps(lanes_bb.data(), bb);
  for (std::size_t l = 0; i < n; ++i, ++l) {
    lanes_ab[l] += a[i] * b[i];
    lanes_aa[l] += a[i] * a[i];
    lanes_bb[l] += b[i] * b[i];
  }
  // The members are filled by position and are all floats, so a swapped order would still compile.
  return {lane_total(lanes_ab), lane_total(lanes_aa), lane_total(lanes_bb)};
}

__attribute__((target("avx2"))) void add_into_avx2(float* sum, const float* v, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Every element gets a single addition of its own, so the width of the step cannot change the
    // rounding.
    _mm256_storeu_ps(sum + i, _mm256_add_ps(_mm256_loadu_ps(sum + i), _mm256_loadu_ps(v + i)));
  }
  for (; i < n; ++i) sum[i] += v[i];
}

__attribute__((target("avx2"))) DotAndSquare dot_and_square_avx2(const float* a, const float* b,
                                                                 std::size_t n) {
  __m256 ab = _mm256_setzero_ps();
  __m256 bb = _mm256_setzero_ps();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 y = _mm256_loadu_ps(b + i);
    ab = _mm256_add_ps(ab, _mm256_mul_ps(_mm256_loadu_ps(a + i), y));
    bb = _mm256_add_ps(bb, _mm256_mul_ps(y, y));
  }
  std::array<float, 8> lanes_ab, lanes_bb;
  _mm256_storeu_ps(lanes_ab.data(), ab);
  _mm256_storeu_ps(lanes_bb.data(), bb);
  for (std::size_t l = 0; i < n; ++i, ++l) {
    lanes_ab[l] += a[i] * b[i];
    lanes_bb[l] += b[i] * b[i];
  }
  return {lane_total(lanes_ab), lane_total(lanes_bb)};
}

__attribute__((target("avx2"))) void add_rows_into_avx2(float* sum, const float* const* rows,
                                                        std::size_t count, std::size_t n) {
  std::size_t i = 0;
  // Blocks form the outer loop and rows the inner one, the reverse of calling add_into() per row.
  // Each element still receives rows 0, 1, 2 and so on in turn, which keeps the rounding the same.
  // A row that overlaps `sum` could give other results, since a block's total is stored only after
  // its last row.
  for (; i + 8 <= n; i += 8) {
    __m256 total = _mm256_loadu_ps(sum + i);
    std::size_t k = 0;
    // Unrolled by four but still one chain of additions; adding the rows in pairs first would
    // round differently.
    for (; k + 4 <= count; k += 4) {
      total = _mm256_add_ps(total, _mm256_loadu_ps(rows[k] + i));
      total = _mm256_add_ps(total, _mm256_loadu_ps(rows[k + 1] + i));
      total = _mm256_add_ps(total, _mm256_loadu_ps(rows[k + 2] + i));
      total = _mm256_add_ps(total, _mm256_loadu_ps(rows[k + 3] + i));
    }
    // Takes the count mod 4 rows left over: with six rows, rows 4 and 5. With no rows the block is
    // stored back unchanged.
    for (; k < count; ++k) total = _mm256_add_ps(total, _mm256_loadu_ps(rows[k] + i));
    _mm256_storeu_ps(sum + i, total);
  }
  for (; i < n; ++i) {
    for (std::size_t k = 0; k < count; ++k) sum[i] += rows[k][i];
  }
}

// Per 128-bit lane: lanes (0 + 2) and (1 + 3) of `a`, then the same of `b`.
__attribute__((target("avx2"), always_inline)) inline __m256 pair_sums(__m256 a, __m256 b) {
  // The first shuffle gives [a0, a1, b0, b1] and the second [a2, a3, b2, b3], so the sum is [a0 +
  // a2, a1 + a3, b0 + b2, b1 + b3].
  return _mm256_add_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)),
                       _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2)));
}

// The lane totals of eight vectors of partial sums, each added as
// lane_total() adds it ([low half + high half], then lanes (0 + 2) and
// (1 + 3), then those two), in order.
__attribute__((target("avx2"), always_inline)) inline __m256 lane_totals8(const __m256 (&v)[8]) {
  __m256 halves[4];
  for (std::size_t j = 0; j < 4; ++j) {
    // 0x20 joins the low halves of the two vectors and 0x31 their high halves. The sum holds lanes
    // l + (l + 4) of v[2j] in its low half and those of v[2j + 1] in its high half.
    halves[j] = _mm256_add_ps(_mm256_permute2f128_ps(v[2 * j], v[2 * j + 1], 0x20),
                              _mm256_permute2f128_ps(v[2 * j], v[2 * j + 1], 0x31));
  }
  // [t0, t2, t4, t6 | t1, t3, t5, t7], put back in order.
  const __m256 totals =
      _mm256_hadd_ps(pair_sums(halves[0], halves[1]), pair_sums(halves[2], halves[3]));
  // Index 4 in the second place fetches t1, the first value of the upper half.
  return _mm256_permutevar8x32_ps(totals, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// `n` a multiple of 8.
__attribute__((target("avx2"))) std::array<DotAndSquare, 4> dot_and_square4_avx2(
    const float* a, const std::array<const float*, 4>& b, std::size_t n) {
  __m256 sums[8];  // ab of b[0..3], then bb of b[0..3]
  for (__m256& s : sums) s = _mm256_setzero_ps();
  // There is no loop for leftovers: n = 12 would read elements 8 to 15. dot_and_square4() checks
  // the length before it calls this.
  for (std::size_t i = 0; i < n; i += 8) {
    const __m256 x = _mm256_loadu_ps(a + i);
    for (std::size_t k = 0; k < 4; ++k) {
      const __m256 y = _mm256_loadu_ps(b[k] + i);
      sums[k] = _mm256_add_ps(sums[k], _mm256_mul_ps(x, y));
      sums[4 + k] = _mm256_add_ps(sums[4 + k], _mm256_mul_ps(y, y));
    }
  }
  std::array<float, 8> totals;
  _mm256_storeu_ps(totals.data(), lane_totals8(sums));
  std::array<DotAndSquare, 4> out;
  // Undoes the layout of `sums`: vector k has its product in total k and its square in total 4 +
  // k.
  for (std::size_t k = 0; k < 4; ++k) out[k] = {totals[k], totals[4 + k]};
  return out;
}

bool has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2") != 0;
  return supported;
}

}  // namespace

float dot(std::span<const float> a, std::span<const float> b) {
  // The length comes from `a` alone, so `b` must hold at least as many elements.
  if (has_avx2()) return dot_avx2(a.data(), b.data(), a.size());
  return dot_portable(a, b);
}

CosineTerms cosine_terms(std::span<const float> a, std::span<const float> b) {
  if (has_avx2()) return cosine_terms_avx2(a.data(), b.data(), a.size());
  return {dot_portable(a, b), dot_portable(a, a), dot_portable(b, b)};
}

DotAndSquare dot_and_square(std::span<const float> a, std::span<const float> b) {
  if (has_avx2()) return dot_and_square_avx2(a.data(), b.data(), a.size());
  return {dot_portable(a, b), dot_portable(b, b)};
}

std::array<DotAndSquare, 4> dot_and_square4(std::span<const float> a,
                                            const std::array<const float*, 4>& b) {
  // Other lengths go through four single calls, which handle the tail and give the same bits. An
  // empty `a` passes the test and yields zeros.
  if (has_avx2() && a.size() % 8 == 0) return dot_and_square4_avx2(a.data(), b, a.size());
  std::array<DotAndSquare, 4> out;
  for (std::size_t k = 0; k < 4; ++k) out[k] = dot_and_square(a, {b[k], a.size()});
  return out;
}

void add_rows_into(float* sum, const float* const* rows, std::size_t count, std::size_t n) {
  if (has_avx2()) {
    add_rows_into_avx2(sum, rows, count, n);
    return;
  }
  // Row after row in ascending order, the sequence of additions that the AVX2 version reproduces
  // within each block.
  for (std::size_t k = 0; k < count; ++k) add_into(sum, rows[k], n);
}

void add_into(float* sum, const float* v, std::size_t n) {
  if (has_avx2()) {
    add_into_avx2(sum, v, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) sum[i] += v[i];
}

}  // namespace speaker_diarization::detail
