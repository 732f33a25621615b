#include "capture/detail/triangle_filter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include "capture/detail/bands.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace capture::triangle_filter {
namespace {

std::uint8_t to_byte(std::int32_t acc) {
  const std::int32_t v = (acc + (1 << (weight_bits - 1))) >> weight_bits;
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

Image sized(std::uint32_t width, std::uint32_t height) {
  Image out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  return out;
}

void shrink_down_plain(const std::uint8_t* in, std::size_t stride, const Taps& rows,
                       std::uint32_t out_rows, std::uint8_t* out) {
  std::vector<std::int32_t> acc(stride);
  for (std::uint32_t y = 0; y < out_rows; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const std::int32_t* w = &rows.weights[static_cast<std::size_t>(y) * rows.per_output];
    for (std::uint32_t t = 0; t < rows.per_output; ++t) {
      const std::uint8_t* row = in + (rows.start[y] + t) * stride;
      for (std::size_t i = 0; i < stride; ++i) acc[i] += w[t] * row[i];
    }
    std::uint8_t* dst = out + static_cast<std::size_t>(y) * stride;
    for (std::size_t i = 0; i < stride; ++i) dst[i] = to_byte(acc[i]);
  }
}

void shrink_across_plain(const std::uint8_t* in, std::size_t in_stride, const Taps& columns,
                         std::uint32_t out_width, std::uint32_t rows, std::uint8_t* out) {
  const std::uint32_t k = columns.per_output;
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = in + static_cast<std::size_t>(y) * in_stride;
    std::uint8_t* dst = out + static_cast<std::size_t>(y) * out_width * 4;
    for (std::uint32_t x = 0; x < out_width; ++x) {
      std::int32_t sum[4] = {0, 0, 0, 0};
      const std::int32_t* w = &columns.weights[static_cast<std::size_t>(x) * k];
      const std::uint8_t* p = row + static_cast<std::size_t>(columns.start[x]) * 4;
      for (std::uint32_t t = 0; t < k; ++t) {
        for (std::size_t c = 0; c < 4; ++c) sum[c] += w[t] * p[t * 4 + c];
      }
      for (std::size_t c = 0; c < 4; ++c) dst[x * 4 + c] = to_byte(sum[c]);
    }
  }
}

#if defined(__SSE2__)

// Two taps' weights as the 16-bit pair a multiply-add takes: the first in the
// low half. Weights are at most 1 << weight_bits, so both fit.
std::int32_t weight_pair(std::int32_t first, std::int32_t second) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(first) |
                                   (static_cast<std::uint32_t>(second) << 16U));
}

__m128i rounded(__m128i acc) {
  return _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << (weight_bits - 1))), weight_bits);
}

__attribute__((target("avx2"))) inline __m256i rounded_avx2(__m256i acc) {
  return _mm256_srai_epi32(_mm256_add_epi32(acc, _mm256_set1_epi32(1 << (weight_bits - 1))),
                           weight_bits);
}

// Down with AVX2: 32 bytes at a time, the same steps as below in both 128-bit
// lanes (unpacking and packing stay within a lane, so the bytes come back in
// order). Returns how far it got: a multiple of 32.
__attribute__((target("avx2"))) std::size_t down_avx2(const std::uint8_t* const* upper,
                                                      const std::uint8_t* const* lower,
                                                      const std::int32_t* weights,
                                                      std::uint32_t pairs, std::uint8_t* dst,
                                                      std::size_t stride) {
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 32 <= stride; i += 32) {
    __m256i a0 = zero;
    __m256i a1 = zero;
    __m256i a2 = zero;
    __m256i a3 = zero;
    for (std::uint32_t p = 0; p < pairs; ++p) {
      const __m256i wp = _mm256_set1_epi32(weights[p]);
      const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper[p] + i));
      const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower[p] + i));
      const __m256i lo = _mm256_unpacklo_epi8(u, l);
      const __m256i hi = _mm256_unpackhi_epi8(u, l);
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), wp));
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), wp));
      a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), wp));
      a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), wp));
    }
    const __m256i first = _mm256_packs_epi32(rounded_avx2(a0), rounded_avx2(a1));
    const __m256i second = _mm256_packs_epi32(rounded_avx2(a2), rounded_avx2(a3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(first, second));
  }
  return i;
}

// Down: 16 bytes of a row at a time, the input rows taken two by two. Bytes of
// the two rows are interleaved and widened to 16 bits, so each multiply-add
// gives four 32-bit sums of (upper * w0 + lower * w1).
void shrink_down_vector(const std::uint8_t* in, std::size_t stride, const Taps& rows,
                        std::uint32_t first_row, std::uint32_t end_row, std::uint8_t* out,
                        std::size_t out_stride, bool avx2) {
  const std::uint32_t k = rows.per_output;
  const std::uint32_t pairs = (k + 1) / 2;
  std::vector<const std::uint8_t*> upper(pairs);
  std::vector<const std::uint8_t*> lower(pairs);
  std::vector<std::int32_t> weights(pairs);
  const __m128i zero = _mm_setzero_si128();
  for (std::uint32_t y = first_row; y < end_row; ++y) {
    const std::int32_t* w = &rows.weights[static_cast<std::size_t>(y) * k];
    for (std::uint32_t p = 0; p < pairs; ++p) {
      const std::uint32_t t = 2 * p;
      upper[p] = in + (rows.start[y] + t) * stride;
      // An odd count pairs its last row with itself at weight zero.
      const bool has_second = t + 1 < k;
      lower[p] = has_second ? upper[p] + stride : upper[p];
      weights[p] = weight_pair(w[t], has_second ? w[t + 1] : 0);
    }
    std::uint8_t* dst = out + static_cast<std::size_t>(y - first_row) * out_stride;
    std::size_t i =
        avx2 ? down_avx2(upper.data(), lower.data(), weights.data(), pairs, dst, stride) : 0;
    for (; i + 16 <= stride; i += 16) {
      __m128i a0 = zero;
      __m128i a1 = zero;
      __m128i a2 = zero;
      __m128i a3 = zero;
      for (std::uint32_t p = 0; p < pairs; ++p) {
        const __m128i wp = _mm_set1_epi32(weights[p]);
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper[p] + i));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower[p] + i));
        const __m128i lo = _mm_unpacklo_epi8(u, l);
        const __m128i hi = _mm_unpackhi_epi8(u, l);
        a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), wp));
        a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), wp));
        a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), wp));
        a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), wp));
      }
      const __m128i first = _mm_packs_epi32(rounded(a0), rounded(a1));
      const __m128i second = _mm_packs_epi32(rounded(a2), rounded(a3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(first, second));
    }
    for (; i < stride; ++i) {
      std::int32_t acc = 0;
      for (std::uint32_t t = 0; t < k; ++t) acc += w[t] * in[(rows.start[y] + t) * stride + i];
      dst[i] = to_byte(acc);
    }
  }
}

// One output pixel across: two neighbouring input pixels per step, their
// channels interleaved (r0 r1 g0 g1 b0 b1 a0 a1) for one multiply-add. With an
// odd tap count the last step reads one pixel past the window at weight zero.
template <std::uint32_t Pairs>
__m128i across_pixel(const std::uint8_t* p, const std::int32_t* w, std::uint32_t pairs) {
  const std::uint32_t n = Pairs > 0 ? Pairs : pairs;
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  for (std::uint32_t q = 0; q < n; ++q) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + q * 8));
    v = _mm_unpacklo_epi8(v, zero);
    v = _mm_unpacklo_epi16(v, _mm_unpackhi_epi64(v, v));
    const __m128i wq = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + q * 4));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(v, wq));
  }
  return rounded(acc);
}

// Across with AVX2: output pixels x and x+1, one in each lane.
template <std::uint32_t Pairs>
__attribute__((target("avx2"))) inline __m256i two_pixels_avx2(const std::uint8_t* row,
                                                               const Taps& columns,
                                                               const std::int32_t* weights,
                                                               std::uint32_t pairs,
                                                               std::uint32_t x) {
  const std::uint32_t n = Pairs > 0 ? Pairs : pairs;
  const __m256i zero = _mm256_setzero_si256();
  const std::uint8_t* p0 = row + static_cast<std::size_t>(columns.start[x]) * 4;
  const std::uint8_t* p1 = row + static_cast<std::size_t>(columns.start[x + 1]) * 4;
  const std::int32_t* w0 = weights + static_cast<std::size_t>(x) * pairs * 4;
  const std::int32_t* w1 = w0 + static_cast<std::size_t>(pairs) * 4;
  __m256i acc = zero;
  for (std::uint32_t q = 0; q < n; ++q) {
    __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + q * 8))),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + q * 8)), 1);
    v = _mm256_unpacklo_epi8(v, zero);
    v = _mm256_unpacklo_epi16(v, _mm256_unpackhi_epi64(v, v));
    const __m256i wq = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w0 + q * 4))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(w1 + q * 4)), 1);
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(v, wq));
  }
  return rounded_avx2(acc);
}

// Across with AVX2: two output pixels per vector, one in each lane, four per
// step. Returns how far along the row it got: a multiple of 4.
template <std::uint32_t Pairs>
__attribute__((target("avx2"))) std::uint32_t across_avx2(
    const std::uint8_t* row, const Taps& columns, const std::int32_t* weights, std::uint32_t pairs,
    std::uint32_t out_width, std::uint8_t* dst) {
  std::uint32_t x = 0;
  for (; x + 4 <= out_width; x += 4) {
    // Lane 0 holds pixels x and x+2, lane 1 pixels x+1 and x+3: put them in order.
    const __m256i words =
        _mm256_packs_epi32(two_pixels_avx2<Pairs>(row, columns, weights, pairs, x),
                           two_pixels_avx2<Pairs>(row, columns, weights, pairs, x + 2));
    const __m128i low = _mm256_castsi256_si128(words);
    const __m128i high = _mm256_extracti128_si256(words, 1);
    const __m128i bytes =
        _mm_packus_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<std::size_t>(x) * 4), bytes);
  }
  return x;
}

template <std::uint32_t Pairs>
void across_rows(const std::uint8_t* in, std::size_t in_stride, const Taps& columns,
                 const std::vector<std::int32_t>& weights, std::uint32_t pairs,
                 std::uint32_t out_width, std::uint32_t rows, std::uint8_t* out, bool avx2) {
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = in + static_cast<std::size_t>(y) * in_stride;
    std::uint8_t* dst = out + static_cast<std::size_t>(y) * out_width * 4;
    const auto pixel = [&](std::uint32_t x) {
      return across_pixel<Pairs>(row + static_cast<std::size_t>(columns.start[x]) * 4,
                                 &weights[static_cast<std::size_t>(x) * pairs * 4], pairs);
    };
    std::uint32_t x =
        avx2 ? across_avx2<Pairs>(row, columns, weights.data(), pairs, out_width, dst) : 0;
    for (; x + 4 <= out_width; x += 4) {
      const __m128i first = _mm_packs_epi32(pixel(x), pixel(x + 1));
      const __m128i second = _mm_packs_epi32(pixel(x + 2), pixel(x + 3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<std::size_t>(x) * 4),
                       _mm_packus_epi16(first, second));
    }
    for (; x < out_width; ++x) {
      const __m128i words = _mm_packs_epi32(pixel(x), pixel(x));
      const auto bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
      std::memcpy(dst + static_cast<std::size_t>(x) * 4, &bytes, 4);
    }
  }
}

// The across weights, each pair four times over for one vector load per step.
std::vector<std::int32_t> across_weights(const Taps& columns) {
  const std::uint32_t k = columns.per_output;
  const std::uint32_t pairs = (k + 1) / 2;
  const std::size_t out_width = columns.start.size();
  std::vector<std::int32_t> weights(out_width * pairs * 4);
  for (std::size_t x = 0; x < out_width; ++x) {
    const std::int32_t* w = &columns.weights[x * k];
    for (std::uint32_t q = 0; q < pairs; ++q) {
      const std::uint32_t t = 2 * q;
      const std::int32_t pair = weight_pair(w[t], t + 1 < k ? w[t + 1] : 0);
      std::fill_n(&weights[(x * pairs + q) * 4], 4, pair);
    }
  }
  return weights;
}

// Every row of `in` must have 4 readable bytes after it (the zero-weight pixel).
void shrink_across_vector(const std::uint8_t* in, std::size_t in_stride, const Taps& columns,
                          const std::vector<std::int32_t>& weights, std::uint32_t rows,
                          std::uint8_t* out, bool avx2) {
  const std::uint32_t pairs = (columns.per_output + 1) / 2;
  const auto out_width = static_cast<std::uint32_t>(columns.start.size());
  switch (pairs) {
    case 1:
      across_rows<1>(in, in_stride, columns, weights, pairs, out_width, rows, out, avx2);
      break;
    case 2:
      across_rows<2>(in, in_stride, columns, weights, pairs, out_width, rows, out, avx2);
      break;
    case 3:
      across_rows<3>(in, in_stride, columns, weights, pairs, out_width, rows, out, avx2);
      break;
    default:
      across_rows<0>(in, in_stride, columns, weights, pairs, out_width, rows, out, avx2);
      break;
  }
}

// The shrink a few output rows (a strip) at a time, the strips taken in order
// from a shared counter by every thread at work: down into a small buffer that
// stays in cache (rows of `in_stride` + 16 bytes, the last 16 zeroed slack),
// then across from it into `out` when there is one, else into a strip buffer
// of the thread's own, each strip then handed to `rows_done` when there is
// one. A strip first waits for the input rows under it; when they will not
// come, the thread stops.
struct Shrink {
  PixelView image;
  Taps columns;
  Taps rows;
  std::vector<std::int32_t> weights;
  std::uint8_t* out = nullptr;
  const RowsDone* rows_done = nullptr;
  bool avx2 = false;

  static constexpr std::uint32_t strip_rows = 8;

  void work(std::atomic<std::uint32_t>& next_strip) const {
    const auto height = static_cast<std::uint32_t>(rows.start.size());
    const std::size_t in_stride = static_cast<std::size_t>(image.width) * 4;
    const std::size_t strip_stride = in_stride + 16;
    const auto strip = std::make_unique_for_overwrite<std::uint8_t[]>(strip_stride * strip_rows);
    for (std::size_t r = 0; r < strip_rows; ++r) {
      std::memset(strip.get() + r * strip_stride + in_stride, 0, 16);
    }
    const std::size_t out_stride = columns.start.size() * 4;
    std::unique_ptr<std::uint8_t[]> own;
    if (out == nullptr)
      own = std::make_unique_for_overwrite<std::uint8_t[]>(out_stride * strip_rows);
    for (;;) {
      const std::uint32_t y = next_strip.fetch_add(1, std::memory_order_relaxed) * strip_rows;
      if (y >= height) return;
      const std::uint32_t end = std::min(height, y + strip_rows);
      if (!image.wait_for(rows.start[end - 1] + rows.per_output)) return;
      std::uint8_t* const target = out != nullptr ? out + y * out_stride : own.get();
      shrink_down_vector(image.data, in_stride, rows, y, end, strip.get(), strip_stride, avx2);
      shrink_across_vector(strip.get(), strip_stride, columns, weights, end - y, target, avx2);
      if (rows_done != nullptr && *rows_done) (*rows_done)(target, y, end);
    }
  }
};

#endif

}  // namespace

Taps triangle_taps(std::uint32_t in, std::uint32_t out) {
  const double scale = static_cast<double>(out) / static_cast<double>(in);
  const double support = scale < 1.0 ? 1.0 / scale : 1.0;
  // Each output sample's fixed-point weights from the first input sample they
  // give any weight to: the triangle's ends often round or fall to zero, and a
  // zero weight adds nothing to a sum, so the window leaves them out (at the
  // usual 1.6 shrink, four taps instead of five).
  std::vector<std::vector<std::int32_t>> fixed(out);
  std::vector<std::uint32_t> first(out);
  std::uint32_t widest = 1;
  for (std::uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) / scale;
    const auto left = static_cast<std::uint32_t>(std::max(0.0, std::floor(centre - support)));
    const auto right =
        static_cast<std::uint32_t>(std::min<double>(in, std::ceil(centre + support)));
    std::vector<double> raw;
    for (std::uint32_t i = left; i < right; ++i) {
      raw.push_back(std::max(0.0, 1.0 - std::abs(i + 0.5 - centre) / support));
    }
    double sum = 0;
    for (const double w : raw) sum += w;
    std::vector<std::int32_t> w(raw.size());
    std::int32_t total = 0;
    std::size_t heaviest = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      w[i] = static_cast<std::int32_t>(std::lround(raw[i] / sum * (1 << weight_bits)));
      total += w[i];
      if (w[i] > w[heaviest]) heaviest = i;
    }
    // Rounding leftovers go to the heaviest tap, so flat areas stay exact.
    w[heaviest] += (1 << weight_bits) - total;
    std::size_t lo = 0;
    std::size_t hi = w.size();
    while (lo < hi && w[lo] == 0) ++lo;
    while (hi > lo && w[hi - 1] == 0) --hi;
    first[o] = left + static_cast<std::uint32_t>(lo);
    fixed[o].assign(w.begin() + static_cast<std::ptrdiff_t>(lo),
                    w.begin() + static_cast<std::ptrdiff_t>(hi));
    widest = std::max<std::uint32_t>(widest, static_cast<std::uint32_t>(hi - lo));
  }
  Taps taps;
  taps.per_output = std::min(widest, in);
  taps.weights.assign(static_cast<std::size_t>(out) * taps.per_output, 0);
  for (std::uint32_t o = 0; o < out; ++o) {
    // Near the far edge the window starts earlier so it stays inside the input;
    // the samples it gains get zero weight.
    const std::uint32_t start = std::min(first[o], in - taps.per_output);
    const std::uint32_t shift = first[o] - start;
    taps.start.push_back(start);
    std::copy(fixed[o].begin(), fixed[o].end(),
              taps.weights.begin() + static_cast<std::ptrdiff_t>(
                                         static_cast<std::size_t>(o) * taps.per_output + shift));
  }
  return taps;
}

Image shrink_plain(const Image& image, std::uint32_t width, std::uint32_t height) {
  return shrink_plain(view_of(image), width, height);
}

Image shrink_plain(const PixelView& image, std::uint32_t width, std::uint32_t height) {
  const Taps columns = triangle_taps(image.width, width);
  const Taps rows = triangle_taps(image.height, height);
  const std::size_t in_stride = static_cast<std::size_t>(image.width) * 4;
  std::vector<std::uint8_t> down(in_stride * height);
  shrink_down_plain(image.data, in_stride, rows, height, down.data());
  Image out = sized(width, height);
  shrink_across_plain(down.data(), in_stride, columns, width, height, out.rgba.data());
  return out;
}

namespace {

// The shrink into `out` (a whole image) or, without one, handed to `rows_done`
// a strip at a time.
void run_shrink(const PixelView& image, std::uint32_t width, std::uint32_t height, Vectors vectors,
                Image* out, const RowsDone& rows_done) {
#if defined(__SSE2__)
  Shrink job{image, triangle_taps(image.width, width), triangle_taps(image.height, height), {}};
  job.weights = across_weights(job.columns);
  job.out = out != nullptr ? out->rgba.data() : nullptr;
  job.rows_done = &rows_done;
  static const bool has_avx2 = __builtin_cpu_supports("avx2") != 0;
  job.avx2 = vectors == Vectors::best && has_avx2;
  // Large shrinks run on a few threads, each taking the next strip of output
  // rows as it goes; each strip reads only the input rows under it and writes
  // only its own output rows.
  const std::uint32_t count =
      bands::count_for(static_cast<std::size_t>(image.width) * image.height, height);
  std::atomic<std::uint32_t> next_strip = 0;
  bands::run_shared(count, [&] { job.work(next_strip); });
#else
  (void)vectors;
  Image plain = shrink_plain(image, width, height);
  if (rows_done) rows_done(plain.rgba.data(), 0, height);
  if (out != nullptr) *out = std::move(plain);
#endif
}

}  // namespace

Image shrink(const Image& image, std::uint32_t width, std::uint32_t height, Vectors vectors) {
  return shrink(view_of(image), width, height, vectors);
}

Image shrink(const PixelView& image, std::uint32_t width, std::uint32_t height, Vectors vectors) {
  Image out = sized(width, height);
  run_shrink(image, width, height, vectors, &out, {});
  return out;
}

void shrink_into(const PixelView& image, std::uint32_t width, std::uint32_t height,
                 const RowsDone& rows_done, Vectors vectors) {
  run_shrink(image, width, height, vectors, nullptr, rows_done);
}

}  // namespace capture::triangle_filter
