// Built with -ffp-contract=off (see CMakeLists.txt): a multiply and an add
// stay two roundings, as in the portable code.
#include "speaker_diarization/detail/vector_sums.h"

#include <immintrin.h>

namespace speaker_diarization::detail {
namespace {

// The eight lanes added as dot_portable() adds them.
float lane_total(const std::array<float, 8>& lanes) {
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
  for (std::size_t l = 0; i < n; ++i, ++l) lanes[l] += a[i] * b[i];
  return lane_total(lanes);
}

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
  return {lane_total(lanes_ab), lane_total(lanes_aa), lane_total(lanes_bb)};
}

__attribute__((target("avx2"))) void add_into_avx2(float* sum, const float* v, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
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

bool has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2") != 0;
  return supported;
}

}  // namespace

float dot(std::span<const float> a, std::span<const float> b) {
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

void add_into(float* sum, const float* v, std::size_t n) {
  if (has_avx2()) {
    add_into_avx2(sum, v, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) sum[i] += v[i];
}

}  // namespace speaker_diarization::detail
