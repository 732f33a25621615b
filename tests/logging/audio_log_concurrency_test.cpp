/*
 * Writes to one audio log from several threads at once and checks that lines stay whole and that
 * the rate limit counts exactly. The fixture's clock stands still while the threads write, so all
 * their lines fall in one window; moving it a second opens the next, where the count of suppressed
 * lines is reported. The detailed log, which mirrors the lines, is checked for the full number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log_fixture.h"

namespace {

using logging_test::TestAudioLog;

// Writes `per_thread` long lines from each of `threads` threads at one instant.
void write_from_threads(TestAudioLog& t, int threads, int per_thread) {
  const std::string body(1500, 'z');
  std::vector<std::thread> workers;
  for (int w = 0; w < threads; ++w)
    workers.emplace_back([&, w] {
      // Fixed-width numbers give all messages the same length, on which the torn-line check
      // depends; that holds for up to ten threads. At 1515 characters a message stays below the
      // 2000 at which it would be cut.
      for (int i = 0; i < per_thread; ++i) t.log().write("[test] w{} i{:03} {}", w, i, body);
    });
  for (auto& worker : workers) worker.join();
}

TEST(audio_log_concurrency, lines_never_interleave_and_the_window_count_is_exact) {
  struct Case {
    int threads;
    int per_thread;
    std::size_t written;
    std::size_t suppressed;
  };
  // A window takes 100 lines: 4 x 25 just fits, while 8 x 50 makes 400 and leaves 300 suppressed.
  const Case cases[] = {{4, 25, 100, 0}, {8, 50, 100, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads x " + std::to_string(c.per_thread));
    TestAudioLog t({.detailed_on = true});
    write_from_threads(t, c.threads, c.per_thread);
    t.clock().advance(std::chrono::seconds{1});
    t.log().write_message("[test] next window");

    const auto messages = t.file_messages();
    std::set<std::string> distinct;
    std::size_t test_lines = 0;
    // Skips the two header lines at the front and the "next window" line at the end.
    for (std::size_t i = 2; i + 1 < messages.size(); ++i) {
      if (messages[i].starts_with("[audio-diag] rate_limited")) continue;
      ASSERT_TRUE(messages[i].starts_with("[test] w")) << messages[i].substr(0, 80);
      ASSERT_EQ(messages[i].size(), messages[2].size()) << "a line was torn";
      distinct.insert(messages[i]);
      ++test_lines;
    }
    EXPECT_EQ(test_lines, c.written);
    EXPECT_EQ(distinct.size(), c.written);
    const std::string summary =
        "[audio-diag] rate_limited suppressed_lines=" + std::to_string(c.suppressed);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), summary), c.suppressed > 0 ? 1 : 0);
    EXPECT_EQ(messages.back(), "[test] next window");
    // The mirror received every line, each whole.
    const auto mirrored = logging_test::messages_of(t.detailed().file_lines());
    // The extra one is the "next window" line. The mirror is not rate limited, so the second case
    // expects 401.
    EXPECT_EQ(mirrored.size(), static_cast<std::size_t>(c.threads * c.per_thread) + 1);
  }
}

}  // namespace
