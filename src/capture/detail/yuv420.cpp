#include "capture/detail/yuv420.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace capture::yuv420 {
namespace {

using platform::screen::PixelView;

// libwebp's fixed point: colours in 1/65536ths, chroma sums four times over.
constexpr int yuv_fix = 16;
constexpr std::int32_t y_offset = (1 << (yuv_fix - 1)) + (16 << yuv_fix);
constexpr std::int32_t uv_offset = (1 << (yuv_fix + 1)) + (128 << (yuv_fix + 2));

// Gamma-linear values in 12 bits; the way back is a table of 33 points every
// 128 linear steps, interpolated (in steps of a quarter, the sums being of four).
constexpr int linear_bits = 12;
constexpr int back_fraction_bits = 7;
constexpr int back_points = 1 << (linear_bits - back_fraction_bits);
constexpr int back_step = 4 << back_fraction_bits;  // 512: one table step of a four-sum

struct Tables {
  std::int32_t to_linear[256];
  std::int32_t to_gamma[back_points + 1];
  // to_gamma[i] in the low 16 bits, to_gamma[i + 1] in the high: one lookup
  // gives both ends of an interpolation.
  std::int32_t to_gamma_pairs[back_points];
};

// The tables as libwebp builds them, expression for expression, so that the
// same libm gives the same entries.
const Tables& tables() {
  static const Tables built = [] {
    Tables t{};
    constexpr double gamma = 0.80;
    constexpr int linear_scale = (1 << linear_bits) - 1;
    const double scale = static_cast<double>(1 << back_fraction_bits) / linear_scale;
    const double norm = 1. / 255.;
    for (int v = 0; v <= 255; ++v) {
      t.to_linear[v] = static_cast<std::uint16_t>(std::pow(norm * v, gamma) * linear_scale + .5);
    }
    for (int v = 0; v <= back_points; ++v) {
      t.to_gamma[v] = static_cast<int>(255. * std::pow(scale * v, 1. / gamma) + .5);
    }
    for (int v = 0; v < back_points; ++v) {
      t.to_gamma_pairs[v] = t.to_gamma[v] | (t.to_gamma[v + 1] << 16);
    }
    return t;
  }();
  return built;
}

// A sum of four linear values back to a gamma value four times over (0-1020).
std::int32_t to_gamma4(const Tables& t, std::int32_t sum) {
  const std::int32_t at = sum / back_step;
  const std::int32_t x = sum & (back_step - 1);
  const std::int32_t y = t.to_gamma[at + 1] * x + t.to_gamma[at] * (back_step - x);
  return (y + (1 << (back_fraction_bits - 1))) >> back_fraction_bits;
}

std::uint8_t clip_uv(std::int32_t uv) {
  return static_cast<std::uint8_t>(std::clamp((uv + uv_offset) >> (yuv_fix + 2), 0, 255));
}

// Byte positions of red and blue in a pixel.
struct Layout {
  std::size_t r = 0;
  std::size_t b = 2;
  static Layout of(PixelView::Order order) {
    return order == PixelView::Order::bgrx ? Layout{2, 0} : Layout{0, 2};
  }
};

std::uint8_t luma(const std::uint8_t* p, Layout at) {
  const std::int32_t y = 16839 * p[at.r] + 33059 * p[1] + 6420 * p[at.b] + y_offset;
  return static_cast<std::uint8_t>(y >> yuv_fix);
}

// The linear-light sums of each 2x2 block of one row pair (`lower` == `upper`
// for a last odd row; a last odd column counts twice), per channel.
struct BlockSums {
  std::vector<std::int32_t> r, g, b;
  explicit BlockSums(std::size_t blocks) : r(blocks), g(blocks), b(blocks) {}
};

template <std::size_t R, std::size_t B>
void sum_blocks_of(const std::int32_t* linear, const std::uint8_t* upper, const std::uint8_t* lower,
                   std::uint32_t width, BlockSums& sums) {
  std::int32_t* const out_r = sums.r.data();
  std::int32_t* const out_g = sums.g.data();
  std::int32_t* const out_b = sums.b.data();
  const auto block = [&](std::size_t i, std::size_t left, std::size_t right) {
    const auto sum = [&](std::size_t c) {
      return linear[upper[left + c]] + linear[upper[right + c]] + linear[lower[left + c]] +
             linear[lower[right + c]];
    };
    const std::int32_t r = sum(R);
    const std::int32_t g = sum(1);
    const std::int32_t b = sum(B);
    out_r[i] = r;
    out_g[i] = g;
    out_b[i] = b;
  };
  std::size_t i = 0;
  for (; 2 * i + 1 < width; ++i) block(i, 8 * i, 8 * i + 4);
  if (2 * i < width) block(i, 8 * i, 8 * i);  // a last odd column counts twice
}

void sum_blocks(const Tables& t, const std::uint8_t* upper, const std::uint8_t* lower,
                std::uint32_t width, Layout at, BlockSums& sums) {
  if (at.r == 0) {
    sum_blocks_of<0, 2>(t.to_linear, upper, lower, width, sums);
  } else {
    sum_blocks_of<2, 0>(t.to_linear, upper, lower, width, sums);
  }
}

// U and V of blocks [from, end).
void chroma_plain(const Tables& t, const BlockSums& sums, std::size_t from, std::size_t end,
                  std::uint8_t* u, std::uint8_t* v) {
  for (std::size_t i = from; i < end; ++i) {
    const std::int32_t r = to_gamma4(t, sums.r[i]);
    const std::int32_t g = to_gamma4(t, sums.g[i]);
    const std::int32_t b = to_gamma4(t, sums.b[i]);
    u[i] = clip_uv(-9719 * r - 19081 * g + 28800 * b);
    v[i] = clip_uv(28800 * r - 24116 * g - 4684 * b);
  }
}

void luma_plain(const std::uint8_t* row, std::uint32_t from, std::uint32_t width, Layout at,
                std::uint8_t* y) {
  for (std::uint32_t i = from; i < width; ++i)
    y[i] = luma(row + static_cast<std::size_t>(i) * 4, at);
}

#if defined(__SSE2__)

// The luma of eight pixels in 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i luma_avx2(__m256i pixels, __m256i red_blue) {
  const __m256i bytes_0_2 = _mm256_and_si256(pixels, _mm256_set1_epi32(0x00ff00ff));
  const __m256i green = _mm256_and_si256(_mm256_srli_epi32(pixels, 8), _mm256_set1_epi32(0xff));
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(bytes_0_2, red_blue),
                                       _mm256_mullo_epi32(green, _mm256_set1_epi32(33059)));
  return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(y_offset)), yuv_fix);
}

__attribute__((target("avx2"))) inline __m256i load_avx2(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Packing works within 128-bit lanes: four-byte groups come out as
// 0 2 4 6 | 1 3 5 7 and are put back in order.
__attribute__((target("avx2"))) inline __m256i in_order_avx2(__m256i groups) {
  return _mm256_permutevar8x32_epi32(groups, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The luma of a row, 32 pixels at a time; returns how far it got.
__attribute__((target("avx2"))) std::uint32_t luma_avx2_row(const std::uint8_t* row,
                                                            std::uint32_t width, Layout at,
                                                            std::uint8_t* y) {
  const __m256i red_blue =
      _mm256_set1_epi32(at.r == 0 ? (16839 | (6420 << 16)) : (6420 | (16839 << 16)));
  std::uint32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    const std::uint8_t* const p = row + static_cast<std::size_t>(x) * 4;
    const __m256i l0 = luma_avx2(load_avx2(p), red_blue);
    const __m256i l1 = luma_avx2(load_avx2(p + 32), red_blue);
    const __m256i l2 = luma_avx2(load_avx2(p + 64), red_blue);
    const __m256i l3 = luma_avx2(load_avx2(p + 96), red_blue);
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(l0, l1), _mm256_packs_epi32(l2, l3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x), in_order_avx2(bytes));
  }
  return x;
}

// The way back to gamma with its table in registers: eight sums at a time, the
// table's ends looked up by permutes (gathers are slow on many processors).
struct BackTable {
  __m256i pairs[4];
};

__attribute__((target("avx2"))) inline __m256i pick_avx2(__m256i a, __m256i b, __m256i bit_at_top) {
  return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b),
                                              _mm256_castsi256_ps(bit_at_top)));
}

__attribute__((target("avx2"))) inline __m256i to_gamma4_avx2(const BackTable& table,
                                                              const std::int32_t* sums) {
  const __m256i sum = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums));
  const __m256i at = _mm256_srli_epi32(sum, back_fraction_bits + 2);
  const __m256i x = _mm256_and_si256(sum, _mm256_set1_epi32(back_step - 1));
  // Entry `at` of 32: the low three bits pick within a register, bits 3 and 4
  // (moved to the top for the blends) pick the register.
  const __m256i bit3 = _mm256_slli_epi32(at, 28);
  const __m256i bit4 = _mm256_slli_epi32(at, 27);
  const __m256i low = pick_avx2(_mm256_permutevar8x32_epi32(table.pairs[0], at),
                                _mm256_permutevar8x32_epi32(table.pairs[1], at), bit3);
  const __m256i high = pick_avx2(_mm256_permutevar8x32_epi32(table.pairs[2], at),
                                 _mm256_permutevar8x32_epi32(table.pairs[3], at), bit3);
  const __m256i ends = pick_avx2(low, high, bit4);
  const __m256i weights =
      _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(back_step), x), _mm256_slli_epi32(x, 16));
  const __m256i y = _mm256_madd_epi16(ends, weights);
  return _mm256_srli_epi32(_mm256_add_epi32(y, _mm256_set1_epi32(1 << (back_fraction_bits - 1))),
                           back_fraction_bits);
}

// w_r * r + w_g * g + w_b * b in libwebp's rounding, for `red_green` holding r
// and g as 16-bit halves (both at most 1020) and `blue` b in 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i weigh_avx2(__m256i red_green, __m256i blue, int wr,
                                                          int wg, int wb) {
  const __m256i sum =
      _mm256_add_epi32(_mm256_madd_epi16(red_green, _mm256_set1_epi32((wr & 0xffff) | (wg << 16))),
                       _mm256_madd_epi16(blue, _mm256_set1_epi32(wb & 0xffff)));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(uv_offset)), yuv_fix + 2);
}

// U and V of the blocks, sixteen at a time; returns how far it got.
__attribute__((target("avx2"))) std::size_t chroma_avx2(const Tables& t, const BlockSums& sums,
                                                        std::size_t blocks, std::uint8_t* u,
                                                        std::uint8_t* v) {
  BackTable table{};
  for (std::size_t i = 0; i < 4; ++i) {
    table.pairs[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.to_gamma_pairs + 8 * i));
  }
  std::size_t i = 0;
  for (; i + 16 <= blocks; i += 16) {
    __m256i u_half[2];
    __m256i v_half[2];
    for (std::size_t h = 0; h < 2; ++h) {
      const std::size_t at = i + 8 * h;
      const __m256i red_green =
          _mm256_or_si256(to_gamma4_avx2(table, sums.r.data() + at),
                          _mm256_slli_epi32(to_gamma4_avx2(table, sums.g.data() + at), 16));
      const __m256i b = to_gamma4_avx2(table, sums.b.data() + at);
      u_half[h] = weigh_avx2(red_green, b, -9719, -19081, 28800);
      v_half[h] = weigh_avx2(red_green, b, 28800, -24116, -4684);
    }
    // As with luma: the packs leave four-byte groups u0 u2 v0 v2 | u1 u3 v1 v3.
    const __m256i bytes = in_order_avx2(_mm256_packus_epi16(
        _mm256_packs_epi32(u_half[0], u_half[1]), _mm256_packs_epi32(v_half[0], v_half[1])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + i), _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), _mm256_extracti128_si256(bytes, 1));
  }
  return i;
}

#endif

void luma_row(const std::uint8_t* row, std::uint32_t width, Layout at, std::uint8_t* y, bool avx2) {
  std::uint32_t x = 0;
#if defined(__SSE2__)
  if (avx2) x = luma_avx2_row(row, width, at, y);
#endif
  luma_plain(row, x, width, at, y);
}

}  // namespace

void convert(const PixelView& pixels, const Planes& planes, Vectors vectors) {
  const Tables& t = tables();
  const Layout at = Layout::of(pixels.order);
#if defined(__SSE2__)
  static const bool has_avx2 = __builtin_cpu_supports("avx2") != 0;
  const bool avx2 = vectors == Vectors::best && has_avx2;
#else
  (void)vectors;
  const bool avx2 = false;
#endif
  const std::size_t stride = static_cast<std::size_t>(pixels.width) * 4;
  const std::size_t blocks = (static_cast<std::size_t>(pixels.width) + 1) / 2;
  BlockSums sums(blocks);
  for (std::uint32_t row = 0; row < pixels.height; row += 2) {
    const std::uint8_t* const upper = pixels.data + row * stride;
    const bool pair = row + 1 < pixels.height;
    const std::uint8_t* const lower = pair ? upper + stride : upper;
    std::uint8_t* const y_upper = planes.y + static_cast<std::ptrdiff_t>(row) * planes.y_stride;
    std::uint8_t* const u = planes.u + static_cast<std::ptrdiff_t>(row / 2) * planes.uv_stride;
    std::uint8_t* const v = planes.v + static_cast<std::ptrdiff_t>(row / 2) * planes.uv_stride;
    luma_row(upper, pixels.width, at, y_upper, avx2);
    if (pair) luma_row(lower, pixels.width, at, y_upper + planes.y_stride, avx2);
    sum_blocks(t, upper, lower, pixels.width, at, sums);
    std::size_t done = 0;
#if defined(__SSE2__)
    if (avx2) done = chroma_avx2(t, sums, blocks, u, v);
#endif
    chroma_plain(t, sums, done, blocks, u, v);
  }
}

}  // namespace capture::yuv420
