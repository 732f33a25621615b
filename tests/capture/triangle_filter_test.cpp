// The vector passes of the screenshot's triangle filter give the very bytes of
// the plain two-pass computation with the same fixed-point taps, on random and
// extreme pictures of every shape the passes treat differently (odd and large
// tap counts, rows not a whole number of vectors, single rows and columns).
#include "capture/detail/triangle_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace tf = capture::triangle_filter;

enum class Fill { random, checkerboard, white };

tf::Image triangle_test_picture(std::uint32_t w, std::uint32_t h, Fill fill, std::uint32_t seed) {
  tf::Image image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  std::mt19937 random(seed);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < 4; ++c) {
        std::uint8_t& v = image.rgba[(static_cast<std::size_t>(y) * w + x) * 4 + c];
        switch (fill) {
          case Fill::random:
            v = static_cast<std::uint8_t>(random() & 0xffU);
            break;
          case Fill::checkerboard:
            v = (x + y) % 2 == 0 ? 255 : 0;
            break;
          case Fill::white:
            v = 255;
            break;
        }
      }
    }
  }
  return image;
}

TEST(capture_triangle_filter, vector_passes_match_the_plain_computation) {
  struct Case {
    std::uint32_t w, h, fw, fh;
  };
  const Case cases[] = {
      {2560, 1440, 1600, 900},  // the usual monitor: 4 taps each way
      {240, 216, 100, 90},      // a 4K monitor's shrink: 5 taps, three pairs
      {1601, 801, 1600, 800},   // barely shrunk: 2 taps
      {37, 23, 16, 10},         // rows not a whole number of vectors
      {23, 37, 10, 16},
      {50, 1, 20, 1},  // a single row: one tap down
      {1, 50, 1, 20},  // a single column: one tap across
      {3000, 9, 1600, 5},
      {1000, 700, 13, 9},  // many taps, more pairs than the unrolled counts
      {9, 9, 7, 3},
      {64, 64, 3, 61},
      {5, 5, 1, 1},
  };
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    // The large pictures only with random pixels, to keep the plain pass quick.
    const bool large = c.w * c.h > 1'000'000;
    for (const Fill fill : {Fill::random, Fill::checkerboard, Fill::white}) {
      if (large && fill != Fill::random) continue;
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.fw) +
                   "x" + std::to_string(c.fh) + " fill " + std::to_string(static_cast<int>(fill)));
      const tf::Image image = triangle_test_picture(c.w, c.h, fill, seed++);
      const tf::Image fast = tf::shrink(image, c.fw, c.fh);
      const tf::Image plain = tf::shrink_plain(image, c.fw, c.fh);
      EXPECT_TRUE(tf::shrink(image, c.fw, c.fh, tf::Vectors::sse2).rgba == plain.rgba);
      ASSERT_EQ(fast.width, c.fw);
      ASSERT_EQ(fast.height, c.fh);
      ASSERT_EQ(plain.width, c.fw);
      ASSERT_EQ(plain.height, c.fh);
      ASSERT_EQ(fast.rgba.size(), static_cast<std::size_t>(c.fw) * c.fh * 4);
      EXPECT_TRUE(fast.rgba == plain.rgba);
      if (fill == Fill::white) {
        // Saturated input stays saturated: the weights of every sample sum to one.
        EXPECT_EQ(fast.rgba, std::vector<std::uint8_t>(fast.rgba.size(), 255));
      }
    }
  }
}

// Every window is as narrow as the filter's reach: the widest run of weighted
// taps fills it (no window drags along samples the triangle gives nothing to).
TEST(capture_triangle_filter, taps_stay_inside_the_input_and_sum_to_one) {
  struct Case {
    std::uint32_t in, out;
  };
  for (const Case c : {Case{2560, 1600}, Case{1440, 900}, Case{1, 1}, Case{7, 3}, Case{1000, 13}}) {
    SCOPED_TRACE(std::to_string(c.in) + " to " + std::to_string(c.out));
    const tf::Taps taps = tf::triangle_taps(c.in, c.out);
    ASSERT_EQ(taps.start.size(), c.out);
    ASSERT_EQ(taps.weights.size(), static_cast<std::size_t>(c.out) * taps.per_output);
    for (std::uint32_t o = 0; o < c.out; ++o) {
      EXPECT_LE(taps.start[o] + taps.per_output, c.in) << o;
      std::int32_t sum = 0;
      for (std::uint32_t t = 0; t < taps.per_output; ++t) {
        const std::int32_t w = taps.weights[static_cast<std::size_t>(o) * taps.per_output + t];
        EXPECT_GE(w, 0);
        EXPECT_LE(w, 1 << tf::weight_bits);
        sum += w;
      }
      EXPECT_EQ(sum, 1 << tf::weight_bits) << o;
    }
    std::uint32_t widest_used = 0;
    for (std::uint32_t o = 0; o < c.out; ++o) {
      const std::int32_t* w = &taps.weights[static_cast<std::size_t>(o) * taps.per_output];
      std::uint32_t lo = 0;
      std::uint32_t hi = taps.per_output;
      while (lo < hi && w[lo] == 0) ++lo;
      while (hi > lo && w[hi - 1] == 0) --hi;
      widest_used = std::max(widest_used, hi - lo);
    }
    EXPECT_EQ(widest_used, taps.per_output);
  }
}

}  // namespace

namespace {

// The shrink handed over in strips: every output row exactly once, strips
// starting on even rows, and together the bytes of the whole-image shrink.
TEST(capture_triangle_filter, strips_cover_every_row_once_with_the_whole_shrinks_bytes) {
  struct Case {
    std::uint32_t w, h, fw, fh;
  };
  const Case cases[] = {
      {2560, 1440, 1600, 900},  // three bands
      {2560, 1445, 1600, 903},  // an odd last row
      {37, 23, 16, 10},        {1, 3000, 1, 1600}, {5, 5, 1, 1},
  };
  std::uint32_t seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.fw) +
                 "x" + std::to_string(c.fh));
    const tf::Image image = triangle_test_picture(c.w, c.h, Fill::random, seed++);
    const tf::Image whole = tf::shrink(image, c.fw, c.fh);
    std::vector<std::uint8_t> joined(whole.rgba.size());
    std::vector<int> seen(c.fh, 0);
    bool odd_start = false;
    std::mutex strips;
    tf::shrink_into(view_of(image), c.fw, c.fh,
                    [&](const std::uint8_t* rows, std::uint32_t first, std::uint32_t end) {
                      const std::lock_guard lock(strips);
                      odd_start = odd_start || first % 2 != 0;
                      for (std::uint32_t y = first; y < end; ++y) ++seen[y];
                      std::copy(rows, rows + static_cast<std::size_t>(end - first) * c.fw * 4,
                                joined.begin() + static_cast<std::ptrdiff_t>(first) * c.fw * 4);
                    });
    EXPECT_FALSE(odd_start);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(c.fh));
    EXPECT_TRUE(joined == whole.rgba);
  }
}

// Pixels lent while still arriving (rows handed in from another thread, a
// band at a time): the shrink reads rows only once they are in place and gives
// the whole shrink's bytes; when the rows stop coming, the strips that need the
// missing ones are never handed over and the call still returns.
TEST(capture_triangle_filter, arriving_rows_are_waited_for_and_missing_ones_end_the_shrink) {
  struct Case {
    const char* name;
    std::uint32_t stop_at;  // rows that ever arrive
  };
  const std::uint32_t w = 640;
  const std::uint32_t h = 480;
  const std::uint32_t fw = 400;
  const std::uint32_t fh = 300;
  const Case cases[] = {{"all arrive", h}, {"the last bands never come", 200}};
  const tf::Image source = triangle_test_picture(w, h, Fill::random, 77);
  const tf::Image whole = tf::shrink(source, fw, fh);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lent buffer starts out blank; rows are copied in as they "arrive".
    std::vector<std::uint8_t> lent(source.rgba.size(), 0);
    platform::screen::RowsInPlace arrival;
    std::vector<std::uint8_t> joined(whole.rgba.size(), 0);
    std::uint32_t handed_end = 0;
    std::mutex strips;
    {
      std::jthread server([&] {
        const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
        for (std::uint32_t y = 0; y < h; y += 40) {
          if (y >= c.stop_at) {
            arrival.failed();
            return;
          }
          const std::uint32_t end = std::min(h, y + 40);
          std::copy(source.rgba.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
                    source.rgba.begin() + static_cast<std::ptrdiff_t>(end * row_bytes),
                    lent.begin() + static_cast<std::ptrdiff_t>(y * row_bytes));
          arrival.arrived(end);
        }
      });
      const platform::screen::PixelView view{w, h, lent.data(),
                                             platform::screen::PixelView::Order::rgbx, &arrival};
      tf::shrink_into(view, fw, fh,
                      [&](const std::uint8_t* rows, std::uint32_t first, std::uint32_t end) {
                        const std::lock_guard lock(strips);
                        handed_end = std::max(handed_end, end);
                        std::copy(rows, rows + static_cast<std::size_t>(end - first) * fw * 4,
                                  joined.begin() + static_cast<std::ptrdiff_t>(first) * fw * 4);
                      });
    }
    if (c.stop_at == h) {
      EXPECT_TRUE(joined == whole.rgba);
    } else {
      // Output rows reading only arrived input rows come out right; none past
      // what the arrived rows can make is handed over.
      const std::uint32_t made = c.stop_at * fh / h - 2;
      EXPECT_GE(handed_end, made - 8);
      EXPECT_LE(handed_end, c.stop_at * fh / h + 1);
      EXPECT_TRUE(std::equal(joined.begin(),
                             joined.begin() + static_cast<std::ptrdiff_t>(made - 8) * fw * 4,
                             whole.rgba.begin()));
    }
  }
}

}  // namespace
