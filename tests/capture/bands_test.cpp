// Bands cover every row exactly once, cut only at the alignment asked for, and
// all of them are done when the call returns.
#include "capture/detail/bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

TEST(capture_bands, ranges_cover_every_row_once_on_aligned_cuts) {
  struct Case {
    std::uint32_t rows, count, align;
  };
  const Case cases[] = {{900, 3, 1}, {900, 3, 2}, {7, 3, 2},  {5, 8, 1},
                        {1, 3, 2},   {0, 3, 1},   {10, 0, 0}, {450, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows in " + std::to_string(c.count) + " by " +
                 std::to_string(c.align));
    std::vector<std::atomic<int>> seen(c.rows);
    std::mutex mutex;
    std::vector<std::uint32_t> cuts;
    capture::bands::run(c.rows, c.count, c.align, [&](std::uint32_t first, std::uint32_t end) {
      ASSERT_LT(first, end);
      ASSERT_LE(end, c.rows);
      for (std::uint32_t r = first; r < end; ++r) ++seen[r];
      const std::lock_guard lock(mutex);
      cuts.push_back(first);
    });
    for (std::uint32_t r = 0; r < c.rows; ++r) EXPECT_EQ(seen[r].load(), 1) << r;
    EXPECT_LE(cuts.size(), std::max(1U, c.count));
    for (const std::uint32_t cut : cuts) EXPECT_EQ(cut % std::max(1U, c.align), 0U) << cut;
  }
}

TEST(capture_bands, a_failing_band_is_reported_after_all_have_finished) {
  std::atomic<int> finished = 0;
  EXPECT_THROW(capture::bands::run(90, 3, 1,
                                   [&](std::uint32_t first, std::uint32_t) {
                                     if (first == 30) throw std::bad_alloc();
                                     ++finished;
                                   }),
               std::bad_alloc);
  EXPECT_EQ(finished.load(), 2);
}

TEST(capture_bands, counts_grow_with_the_picture_and_stay_small) {
  EXPECT_EQ(capture::bands::count_for(100 * 100, 100), 1U);
  EXPECT_EQ(capture::bands::count_for(2560 * 1440, 0), 1U);
  EXPECT_EQ(capture::bands::count_for(2560 * 1440, 1), 1U);
  const std::uint32_t large = capture::bands::count_for(2560 * 1440, 900);
  EXPECT_GE(large, 1U);
  EXPECT_LE(large, 4U);
}

}  // namespace
