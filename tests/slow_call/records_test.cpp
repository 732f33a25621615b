/*
 * Checks what a slow call leaves in the log: the threshold, the detail text, the slot that names
 * the command on the main thread, and jobs sent through off_main() to a pool. Durations are passed
 * in or made by advancing a manual clock inside the job, so the boundary at 100 ms is hit exactly
 * and no test sleeps. The log is then read back and compared whole, which also catches a record
 * too many.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/blocking_pool.h"
#include "core/clock.h"
#include "core/thread_name.h"
#include "db/user_db/connection.h"
#include "record_reader.h"
#include "slow_call/slow_call.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using slow_call_test::Record;
using slow_call_test::RecordedLog;
using slow_call_test::slow;

// slow() fills in the hash of "user-a", so expected and logged records agree only if that uid was
// remembered before the log is written.
class slow_call_records : public ::testing::Test {
 protected:
  // Every case runs as if user-a's database had been opened.
  void SetUp() override { db::user_db::connection::remember_uid("user-a"); }
};

// Runs an awaitable to its end on a context of this thread.
template <class T>
T run(asio::awaitable<T> task) {
  asio::io_context context;
  // co_spawn only queues the coroutine. context.run() drives it and returns when it has ended, so
  // get() does not block; it gives the result or rethrows what the coroutine threw.
  auto result = asio::co_spawn(context, std::move(task), asio::use_future);
  context.run();
  return result.get();
}

TEST_F(slow_call_records, threshold_is_100_ms_inclusive) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    bool slow;
  };
  // 99'999'999ns is one nanosecond short and must stay false, so the comparison cannot be made on
  // milliseconds rounded up.
  const Case cases[] = {
      {0ns, false},          {99ms, false}, {99'999'999ns, false}, {100ms, true},
      {100'000'001ns, true}, {1s, true},    {5min, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed.count());
    EXPECT_EQ(slow_call::is_slow(c.elapsed), c.slow);
  }
}

TEST_F(slow_call_records, detail_names_the_command_and_whole_milliseconds) {
  struct Case {
    std::string event_class;
    std::string command;
    std::chrono::nanoseconds elapsed;
    std::string detail;
  };
  // Milliseconds are cut off, not rounded: 150'999'999ns gives 150, and 2s + 999'999ns gives 2000.
  const Case cases[] = {
      {"main_thread", "set_window_height", 100ms, "command=set_window_height ms=100"},
      {"main_thread", "toggle_dashboard", 150'999'999ns, "command=toggle_dashboard ms=150"},
      {"background", "rag_index", 2s + 999'999ns, "command=rag_index ms=2000"},
      {"main_thread_stuck", "none", 1249ms, "command=none ms=1249"},
      {"main_thread_recovered", "?", 3s + 250ms, "command=? ms=3250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    RecordedLog log;
    slow_call::log_to(log.log(), c.event_class, c.command, c.elapsed);
    EXPECT_EQ(log.records(), std::vector<Record>{slow(c.event_class, c.detail)});
  }
}

TEST_F(slow_call_records, on_main_slot_hands_back_what_it_held) {
  EXPECT_EQ(slow_call::set_on_main("open_dashboard"), std::nullopt);
  EXPECT_EQ(slow_call::on_main(), "open_dashboard");
  EXPECT_EQ(slow_call::set_on_main("dev_log"), "open_dashboard");
  EXPECT_EQ(slow_call::set_on_main(std::nullopt), "dev_log");
  EXPECT_EQ(slow_call::on_main(), std::nullopt);
  // Clearing a slot that is already empty is allowed and hands back nullopt.
  EXPECT_EQ(slow_call::set_on_main(std::nullopt), std::nullopt);
}

TEST_F(slow_call_records, off_main_records_background_jobs_of_100_ms_or_more) {
  struct Case {
    std::chrono::milliseconds takes;
    bool recorded;
  };
  const Case cases[] = {{0ms, false}, {99ms, false}, {100ms, true}, {2s, true}};
  core::async::BlockingPool pool({.threads = 1, .thread_name_prefix = "test-blocking"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.takes.count());
    RecordedLog log;
    core::clock::ManualClock clock;
    // The job runs while off_main() is timing it, so advancing the shared clock by 100 ms makes
    // the measured time exactly 100 ms. Its return value names the thread it ran on, which shows
    // that the work left the calling thread for the pool's first one.
    auto job = [&clock, takes = c.takes] {
      clock.advance(takes);  // the job "takes" this long
      return core::thread_name::current();
    };
    const Result<std::string> ran = run(slow_call::off_main(
        "rag_index", job, {.clock = &clock, .persistence_log = &log.log(), .pool = &pool}));
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(*ran, "test-blocking-0");
    std::vector<Record> expected;
    if (c.recorded) {
      expected.push_back(
          slow("background", "command=rag_index ms=" + std::to_string(c.takes.count())));
    }
    EXPECT_EQ(log.records(), expected);
  }
}

TEST_F(slow_call_records, off_main_passes_results_and_errors_through) {
  core::async::BlockingPool pool({.threads = 1});
  RecordedLog log;
  core::clock::ManualClock clock;
  const slow_call::OffMainOptions options{
      .clock = &clock, .persistence_log = &log.log(), .pool = &pool};

  auto fails = []() -> Result<int> { return error("read spool failed: No such file"); };
  const Result<int> failed = run(slow_call::off_main("spool_read", fails, options));
  // The job's own error text comes back without a prefix, unlike that of a throwing job below,
  // which gains "task failed: ".
  EXPECT_EQ(failed, Result<int>(error("read spool failed: No such file")));

  bool ran = false;
  auto nothing = [&ran] { ran = true; };
  EXPECT_TRUE(run(slow_call::off_main("touch", nothing, options)).has_value());
  EXPECT_TRUE(ran);

  // A job that throws ends as the pool's error text and leaves no record, even
  // when it took long.
  auto throws = [&clock]() -> int {
    clock.advance(3s);
    throw std::runtime_error("disk gone");
  };
  const Result<int> thrown = run(slow_call::off_main("explodes", throws, options));
  EXPECT_EQ(thrown, Result<int>(error("task failed: disk gone")));
  EXPECT_EQ(log.records(), std::vector<Record>{});
}

TEST(slow_call_records_before_any_open, carry_an_empty_uid) {
  // The last opened user can never be cleared, so the case runs in a fresh child
  // process (the "threadsafe" style re-runs this test alone), which checks the
  // record itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code carries the verdict out of the child: 2 means a uid was already remembered, so
  // the case proves nothing; 1 means the record differs; 0 is a pass.
  const auto child = [] {
    if (db::user_db::connection::last_session_uid().has_value()) std::exit(2);
    RecordedLog log;
    slow_call::log_to(log.log(), "main_thread", "quit_app", 120ms);
    // The record is spelled out because slow() would put the hash of "user-a" where "none" is
    // expected.
    const std::vector<Record> expected = {
        Record{"slow_call", "main_thread", "none", "-", "command=quit_app ms=120"}};
    std::exit(log.records() == expected ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
