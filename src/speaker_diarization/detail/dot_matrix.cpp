#include "speaker_diarization/detail/dot_matrix.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <span>

#include "speaker_diarization/detail/vector_sums.h"

namespace speaker_diarization::detail {
namespace {

void put(float* out, std::size_t n, std::size_t a, std::size_t b, float value) {
  out[a * n + b] = value;
  out[b * n + a] = value;
}

}  // namespace

void pairwise_dots_portable(const float* rows, std::size_t n, std::size_t width, float* out) {
  for (std::size_t a = 0; a < n; ++a) out[a * n + a] = 0.0f;
  for (std::size_t a = 0; a < n; ++a) {
    const std::span<const float> x(rows + a * width, width);
    std::size_t b = a + 1;
    for (; b + 4 <= n; b += 4) {
      const std::array<float, 4> dots = dot4(x, {rows + b * width, rows + (b + 1) * width,
                                                 rows + (b + 2) * width, rows + (b + 3) * width});
      for (std::size_t k = 0; k < 4; ++k) put(out, n, a, b + k, dots[k]);
    }
    for (; b < n; ++b) put(out, n, a, b, dot(x, {rows + b * width, width}));
  }
}

namespace {

__attribute__((target("avx2,fma"), always_inline)) inline float lane_sum(__m256 v) {
  const __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 pairs = _mm_add_ps(half, _mm_movehl_ps(half, half));
  return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// The dot products of rows x[0..R) with rows y[0..C), R × C ≤ 8: one
// fused multiply-add chain per pair, so eight chains hide the adder's latency
// and each load of a block feeds several of them.
template <std::size_t R, std::size_t C>
__attribute__((target("avx2,fma"), always_inline)) inline void block_dots(
    const std::array<const float*, R>& x, const std::array<const float*, C>& y, std::size_t width,
    std::array<std::array<float, C>, R>& dots) {
  const std::size_t blocks = width / 8 * 8;
  __m256 sums[R][C];
  for (std::size_t r = 0; r < R; ++r) {
    for (std::size_t c = 0; c < C; ++c) sums[r][c] = _mm256_setzero_ps();
  }
  for (std::size_t i = 0; i < blocks; i += 8) {
    __m256 ys[C];
    for (std::size_t c = 0; c < C; ++c) ys[c] = _mm256_loadu_ps(y[c] + i);
    for (std::size_t r = 0; r < R; ++r) {
      const __m256 xi = _mm256_loadu_ps(x[r] + i);
      for (std::size_t c = 0; c < C; ++c) sums[r][c] = _mm256_fmadd_ps(xi, ys[c], sums[r][c]);
    }
  }
  for (std::size_t r = 0; r < R; ++r) {
    for (std::size_t c = 0; c < C; ++c) {
      float sum = lane_sum(sums[r][c]);
      for (std::size_t i = blocks; i < width; ++i) sum += x[r][i] * y[c][i];
      dots[r][c] = sum;
    }
  }
}

// Per 128-bit lane: lanes (0 + 2) and (1 + 3) of `a`, then the same of `b`.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 pair_sums(__m256 a, __m256 b) {
  return _mm256_add_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)),
                       _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2)));
}

// The lane sums of eight chains, each added as lane_sum() adds it, eight at
// once: [lo + hi] per vector, then lanes (0 + 2) and (1 + 3), then those two.
__attribute__((target("avx2,fma"), always_inline)) inline void store_lane_sums8(
    const __m256 (&sums)[8], float* out) {
  // [h(2j) | h(2j + 1)], h(c) = low half + high half of sums[c].
  __m256 halves[4];
  for (std::size_t j = 0; j < 4; ++j) {
    const __m256 a = sums[2 * j];
    const __m256 b = sums[2 * j + 1];
    halves[j] =
        _mm256_add_ps(_mm256_permute2f128_ps(a, b, 0x20), _mm256_permute2f128_ps(a, b, 0x31));
  }
  // [s0, s2, s4, s6 | s1, s3, s5, s7], put back in order.
  const __m256 totals =
      _mm256_hadd_ps(pair_sums(halves[0], halves[1]), pair_sums(halves[2], halves[3]));
  _mm256_storeu_ps(out,
                   _mm256_permutevar8x32_ps(totals, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// dot(x, y[c]) into out[c] for c < 8, `width` a multiple of 8: the chains of
// block_dots(), each load going straight into its multiply-add.
__attribute__((target("avx2,fma"), always_inline)) inline void dots8(const float* x,
                                                                     const float* const* y,
                                                                     std::size_t width,
                                                                     float* out) {
  __m256 sums[8];
  for (std::size_t c = 0; c < 8; ++c) sums[c] = _mm256_setzero_ps();
  for (std::size_t i = 0; i < width; i += 8) {
    const __m256 xi = _mm256_loadu_ps(x + i);
    for (std::size_t c = 0; c < 8; ++c) {
      sums[c] = _mm256_fmadd_ps(xi, _mm256_loadu_ps(y[c] + i), sums[c]);
    }
  }
  store_lane_sums8(sums, out);
}

// dot(x0, y[c]) into out0[c] and dot(x1, y[c]) into out1[c] for c < 4, `width`
// a multiple of 8: each y read once for both rows.
__attribute__((target("avx2,fma"), always_inline)) inline void dots2x4(const float* x0,
                                                                       const float* x1,
                                                                       const float* const* y,
                                                                       std::size_t width,
                                                                       float* out0, float* out1) {
  __m256 sums[8];  // x0 against y[0..3], then x1
  for (std::size_t c = 0; c < 8; ++c) sums[c] = _mm256_setzero_ps();
  for (std::size_t i = 0; i < width; i += 8) {
    const __m256 a = _mm256_loadu_ps(x0 + i);
    const __m256 b = _mm256_loadu_ps(x1 + i);
    for (std::size_t c = 0; c < 4; ++c) {
      const __m256 yc = _mm256_loadu_ps(y[c] + i);
      sums[c] = _mm256_fmadd_ps(a, yc, sums[c]);
      sums[4 + c] = _mm256_fmadd_ps(b, yc, sums[4 + c]);
    }
  }
  std::array<float, 8> totals;
  store_lane_sums8(sums, totals.data());
  std::copy_n(totals.begin(), 4, out0);
  std::copy_n(totals.begin() + 4, 4, out1);
}

// Two rows (a, a + 1) at a time against four later rows at a time.
__attribute__((target("avx2,fma"))) void pairwise_dots_avx2(const float* rows, std::size_t n,
                                                            std::size_t width, float* out) {
  const auto row = [&](std::size_t k) { return rows + k * width; };
  std::size_t a = 0;
  for (; a + 2 <= n; a += 2) {
    const std::array<const float*, 2> x{row(a), row(a + 1)};
    {
      std::array<std::array<float, 1>, 1> dots;
      block_dots<1, 1>({x[0]}, {x[1]}, width, dots);
      put(out, n, a, a + 1, dots[0][0]);
    }
    std::size_t b = a + 2;
    for (; b + 4 <= n; b += 4) {
      std::array<std::array<float, 4>, 2> dots;
      block_dots<2, 4>(x, {row(b), row(b + 1), row(b + 2), row(b + 3)}, width, dots);
      for (std::size_t r = 0; r < 2; ++r) {
        for (std::size_t c = 0; c < 4; ++c) put(out, n, a + r, b + c, dots[r][c]);
      }
    }
    for (; b < n; ++b) {
      std::array<std::array<float, 1>, 2> dots;
      block_dots<2, 1>(x, {row(b)}, width, dots);
      put(out, n, a, b, dots[0][0]);
      put(out, n, a + 1, b, dots[1][0]);
    }
  }
}

__attribute__((target("avx2,fma"))) void row_dots_avx2(const float* x, const float* const* ys,
                                                       std::size_t count, std::size_t width,
                                                       float* out) {
  // Eight rows at a time: eight chains, each of their loads going straight
  // into its multiply-add, and the eight lane sums taken together.
  std::size_t k = 0;
  if (width % 8 == 0) {
    for (; k + 8 <= count; k += 8) dots8(x, ys + k, width, out + k);
  }
  for (; k + 4 <= count; k += 4) {
    std::array<std::array<float, 4>, 1> dots;
    block_dots<1, 4>({x}, {ys[k], ys[k + 1], ys[k + 2], ys[k + 3]}, width, dots);
    for (std::size_t c = 0; c < 4; ++c) out[k + c] = dots[0][c];
  }
  for (; k < count; ++k) {
    std::array<std::array<float, 1>, 1> dots;
    block_dots<1, 1>({x}, {ys[k]}, width, dots);
    out[k] = dots[0][0];
  }
}

// `width` a multiple of 8.
__attribute__((target("avx2,fma"))) void row_pair_dots_avx2(const float* x0, const float* x1,
                                                            const float* const* ys,
                                                            std::size_t count, std::size_t width,
                                                            float* out0, float* out1) {
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) dots2x4(x0, x1, ys + k, width, out0 + k, out1 + k);
  row_dots_avx2(x0, ys + k, count - k, width, out0 + k);
  row_dots_avx2(x1, ys + k, count - k, width, out1 + k);
}

bool has_avx2() {
  static const bool supported =
      __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
  return supported;
}

}  // namespace

void row_dots(const float* x, const float* const* ys, std::size_t count, std::size_t width,
              float* out) {
  if (has_avx2()) {
    row_dots_avx2(x, ys, count, width, out);
    return;
  }
  const std::span<const float> row(x, width);
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const std::array<float, 4> dots = dot4(row, {ys[k], ys[k + 1], ys[k + 2], ys[k + 3]});
    std::copy(dots.begin(), dots.end(), out + k);
  }
  for (; k < count; ++k) out[k] = dot(row, {ys[k], width});
}

void row_pair_dots(const float* x0, const float* x1, const float* const* ys, std::size_t count,
                   std::size_t width, float* out0, float* out1) {
  if (has_avx2() && width % 8 == 0) {
    row_pair_dots_avx2(x0, x1, ys, count, width, out0, out1);
    return;
  }
  row_dots(x0, ys, count, width, out0);
  row_dots(x1, ys, count, width, out1);
}

void pairwise_dots(const float* rows, std::size_t n, std::size_t width, float* out) {
  if (has_avx2()) {
    for (std::size_t a = 0; a < n; ++a) out[a * n + a] = 0.0f;
    pairwise_dots_avx2(rows, n, width, out);
  } else {
    pairwise_dots_portable(rows, n, width, out);
  }
}

}  // namespace speaker_diarization::detail
