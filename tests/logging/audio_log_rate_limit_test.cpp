/*
 * Checks the audio log's rate limit: 100 lines per one-second window, with the number of dropped
 * lines reported once a later window opens. A manual clock drives the time, so no test sleeps. The
 * table test writes numbered lines in bursts and compares a folded form of the file, in which a
 * missing number means a dropped line.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "log_fixture.h"

namespace {

using logging_test::TestAudioLog;
using std::chrono::milliseconds;

// `count` lines, the first after waiting `wait`, the others `gap` apart.
struct Burst {
  milliseconds wait;
  int count;
  milliseconds gap{0};
};

// The written messages after the header, with runs of numbered test lines
// folded ("0-99", "150") and summaries shown as "suppressed=N".
std::vector<std::string> fold(const std::vector<std::string>& messages) {
  const std::string test_prefix = "[test] line ";
  const std::string summary_prefix = "[audio-diag] rate_limited suppressed_lines=";
  std::vector<std::string> out;
  int run_start = -1;
  int run_end = -1;
  auto close_run = [&] {
    if (run_start < 0) return;
    out.push_back(run_start == run_end ? std::to_string(run_start)
                                       : std::to_string(run_start) + "-" + std::to_string(run_end));
    run_start = run_end = -1;
  };
  // Starts at 2 to skip the two header lines.
  for (std::size_t i = 2; i < messages.size(); ++i) {
    const std::string& m = messages[i];
    if (m.starts_with(test_prefix)) {
      const int n = std::stoi(m.substr(test_prefix.size()));
      if (run_start >= 0 && n == run_end + 1) {
        run_end = n;
        continue;
      }
      close_run();
      run_start = run_end = n;
    } else {
      close_run();
      // Any other line is kept visible as unexpected, so it fails the comparison instead of
      // vanishing.
      out.push_back(m.starts_with(summary_prefix) ? "suppressed=" + m.substr(summary_prefix.size())
                                                  : "unexpected: " + m);
    }
  }
  close_run();
  return out;
}

TEST(audio_log_rate_limit, at_most_100_lines_per_one_second_window) {
  struct Case {
    std::string name;
    std::vector<Burst> bursts;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"150 lines in half a second, then one more after the second",
       {{milliseconds{0}, 150, milliseconds{3}}, {milliseconds{600}, 1}},
       {"0-99", "suppressed=50", "150"}},
      {"exactly 100 lines: nothing dropped, no summary",
       {{milliseconds{0}, 100}, {milliseconds{1000}, 1}},
       {"0-100"}},
      {"the window ends exactly one second after it started",
       {{milliseconds{0}, 101}, {milliseconds{1000}, 1}},
       {"0-99", "suppressed=1", "101"}},
      {"a line one millisecond before the window ends is still dropped",
       {{milliseconds{0}, 101}, {milliseconds{999}, 1}, {milliseconds{1}, 1}},
       {"0-99", "suppressed=2", "102"}},
      {"the summary does not count toward the new window",
       {{milliseconds{0}, 300}, {milliseconds{1000}, 150}, {milliseconds{1000}, 1}},
       {"0-99", "suppressed=200", "300-399", "suppressed=50", "450"}},
      {"a new window starts at the first line after the old one ended, not on a grid",
       {{milliseconds{0}, 100},
        {milliseconds{1500}, 101},
        {milliseconds{700}, 1},
        {milliseconds{300}, 1}},
       {"0-199", "suppressed=2", "202"}},
      {"a quiet second in between writes no summary",
       {{milliseconds{0}, 10}, {milliseconds{5000}, 10}},
       {"0-19"}},
      {"the summary of a burst appears only with the next line, however late",
       {{milliseconds{0}, 120}, {milliseconds{60'000}, 1}},
       {"0-99", "suppressed=20", "120"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAudioLog t;
    // Runs on across bursts and also counts dropped lines.
    int n = 0;
    for (const Burst& burst : c.bursts) {
      t.clock().advance(burst.wait);
      for (int i = 0; i < burst.count; ++i) {
        if (i > 0) t.clock().advance(burst.gap);
        t.log().write("[test] line {}", n++);
      }
    }
    EXPECT_EQ(fold(t.file_messages()), c.expected);
  }
}

TEST(audio_log_rate_limit, summary_is_an_audio_line_with_the_current_prefix) {
  TestAudioLog t;
  for (int i = 0; i < 101; ++i) t.log().write("[test] line {}", i);
  t.log().begin_capture_session();
  t.clock().advance(milliseconds{1000});
  t.log().write("[test] line {}", 101);
  const auto lines = t.file_lines();
  ASSERT_EQ(lines.size(), 2u + 100u + 2u);
  const auto summary = logging_test::parse_audio_line(lines[102]);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->message, "[audio-diag] rate_limited suppressed_lines=1");
  EXPECT_EQ(summary->session, "1");
  EXPECT_EQ(summary->run_id, t.log().run_id());
}

}  // namespace
