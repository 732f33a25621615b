/*
 * Checks SingleFlight, which lets concurrent calls with the same key share one run and gives each
 * caller the outcome as a Result. HeldRuns supplies runs that wait on a oneshot until the test
 * releases them, so callers can pile up, be cancelled or lose their context while a run is open.
 * Its counter shows how often the maker was really called. Exceptions from a run arrive as error
 * text, and the key is free again once the run has ended, failed or been lost.
 */
#include "core/async_single_flight.h"

#include <gtest/gtest.h>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/system/system_error.hpp>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async_oneshot.h"
#include "core/async_test_support.h"

namespace {

namespace asio = boost::asio;
using core::async::make_oneshot;
using core::async::OneshotReceiver;
using core::async::SingleFlight;
using core::async::testing::Ended;
using core::async::testing::finish;
using core::async::testing::run;
using core::async::testing::settle;
using core::async::testing::start;

// What the test tells a held run to end with.
struct Release {
  std::optional<int> value;  // empty: throw
};

// A run that waits for the test to release it.
asio::awaitable<int> held_run(std::shared_ptr<OneshotReceiver<Release>> gate) {
  // The gate is a shared_ptr parameter, so the frame itself keeps the receiver alive while the run
  // waits.
  std::optional<Release> release = co_await gate->receive();
  // Two cases count as failure: the sender was dropped, so there is no Release at all, or the test
  // sent a Release without a value.
  if (!release.has_value() || !release->value.has_value()) throw std::runtime_error("boom");
  co_return *release->value;
}

// Starts held runs and counts them; the test releases the newest one.
struct HeldRuns {
  int started = 0;
  std::optional<core::async::OneshotSender<Release>> release;

  auto maker() {
    // The lambda keeps a pointer to this object, which must therefore stay in place for as long as
    // the maker can be called.
    return [this] {
      ++started;
      auto [sender, receiver] = make_oneshot<Release>();
      // Replaces the previous sender and so closes its gate. An older run still waiting would wake
      // and throw, so let it end before the next one starts.
      release.emplace(std::move(sender));
      return held_run(std::make_shared<OneshotReceiver<Release>>(std::move(receiver)));
    };
  }
};

// Flight and runs are references and must outlive the call, while key and prefix are kept in the
// frame.
asio::awaitable<Result<int>> call(SingleFlight<std::string, int>& flight, std::string key,
                                  HeldRuns& runs, std::string failure_prefix = {}) {
  co_return co_await flight.run(std::move(key), runs.maker(), std::move(failure_prefix));
}

// Three callers arrive before the run is released, so the maker is called once and all three get
// 5. The key is then free, and a fourth call starts run 2 and gets 6.
TEST(async_single_flight, concurrent_callers_share_one_run_and_a_later_call_starts_anew) {
  asio::io_context context;
  SingleFlight<std::string, int> flight;
  HeldRuns runs;
  std::vector<std::shared_ptr<Ended<Result<int>>>> callers;
  for (int i = 0; i < 3; ++i)
    callers.push_back(start(context.get_executor(), call(flight, "k", runs)));
  settle(context);
  EXPECT_EQ(runs.started, 1);
  for (const auto& caller : callers) EXPECT_FALSE(caller->done);

  runs.release->send({.value = 5});
  for (const auto& caller : callers) EXPECT_EQ(finish(context, caller), Result<int>(5));

  auto later = start(context.get_executor(), call(flight, "k", runs));
  settle(context);
  EXPECT_EQ(runs.started, 2) << "a call after completion starts a new run";
  runs.release->send({.value = 6});
  EXPECT_EQ(finish(context, later), Result<int>(6));
}

// Releasing b first proves the runs independent: b ends with 2 while a is still waiting.
TEST(async_single_flight, different_keys_run_separately) {
  asio::io_context context;
  SingleFlight<std::string, int> flight;
  HeldRuns a_runs;
  HeldRuns b_runs;
  auto a = start(context.get_executor(), call(flight, "a", a_runs));
  auto b = start(context.get_executor(), call(flight, "b", b_runs));
  settle(context);
  EXPECT_EQ(a_runs.started, 1);
  EXPECT_EQ(b_runs.started, 1);
  b_runs.release->send({.value = 2});
  EXPECT_EQ(finish(context, b), Result<int>(2));
  EXPECT_FALSE(a->done);
  a_runs.release->send({.value = 1});
  EXPECT_EQ(finish(context, a), Result<int>(1));
}

// Both callers share one failing run, but each prefix is applied to its own caller's result: one
// sees "task failed: boom", the other the same text behind "refresh join error: ".
TEST(async_single_flight, a_failed_run_reaches_every_caller_with_its_own_prefix) {
  asio::io_context context;
  SingleFlight<std::string, int> flight;
  HeldRuns runs;
  auto plain = start(context.get_executor(), call(flight, "k", runs));
  auto named = start(context.get_executor(),
                     call(flight, "k", runs, core::async::join_error_prefix("refresh")));
  settle(context);
  runs.release->send({.value = std::nullopt});
  EXPECT_EQ(finish(context, plain), Result<int>(error("task failed: boom")));
  EXPECT_EQ(finish(context, named), Result<int>(error("refresh join error: task failed: boom")));
}

// The error is returned, not thrown, so for SingleFlight this run ended normally.
asio::awaitable<Result<int>> refuse() { co_return error("not signed in"); }

asio::awaitable<Result<int>> call_result(SingleFlight<int, Result<int>>& flight) {
  co_return co_await flight.run(
      1, [] { return refuse(); }, "prefix: ");
}

// A run that already yields a Result is not wrapped in a second one, and the caller's prefix is
// left off: the text stays "not signed in".
TEST(async_single_flight, a_run_returning_result_keeps_its_own_error) {
  asio::io_context context;
  SingleFlight<int, Result<int>> flight;
  EXPECT_EQ(run(context, call_result(flight)), Result<int>(error("not signed in")));
}

// This lambda contains no co_await or co_return, so it is an ordinary function and throws when
// called, before any awaitable exists.
asio::awaitable<Result<int>> call_throwing_maker(SingleFlight<int, int>& flight) {
  co_return co_await flight.run(
      1, []() -> asio::awaitable<int> { throw std::runtime_error("no awaitable"); });
}

TEST(async_single_flight, a_maker_that_throws_fails_the_run_and_frees_the_key) {
  asio::io_context context;
  SingleFlight<int, int> flight;
  EXPECT_EQ(run(context, call_throwing_maker(flight)),
            Result<int>(error("task failed: no awaitable")));
  // The same key is used again: the second call must fail afresh instead of waiting for the first
  // run.
  EXPECT_EQ(run(context, call_throwing_maker(flight)),
            Result<int>(error("task failed: no awaitable")));
}

TEST(async_single_flight, a_cancelled_caller_leaves_the_run_to_the_others) {
  asio::io_context context;
  SingleFlight<std::string, int> flight;
  HeldRuns runs;
  asio::cancellation_signal cancel_starter;
  // Started first, so this caller is the one whose call creates the run.
  auto starter = start(context.get_executor(), call(flight, "k", runs), &cancel_starter);
  auto other = start(context.get_executor(), call(flight, "k", runs));
  settle(context);
  cancel_starter.emit(asio::cancellation_type::terminal);
  EXPECT_THROW(finish(context, starter), boost::system::system_error);
  EXPECT_FALSE(other->done);
  runs.release->send({.value = 9});
  EXPECT_EQ(finish(context, other), Result<int>(9));
  // Still 1: the other caller got 9 from the original run, not from a replacement.
  EXPECT_EQ(runs.started, 1);
}

// The run lives on the context of the caller that started it. Destroying that context destroys the
// run, and the caller waiting on the other context must get an error rather than wait forever.
TEST(async_single_flight, a_run_lost_with_its_context_reports_cancelled_to_the_others) {
  asio::io_context survivor;
  SingleFlight<std::string, int> flight;
  HeldRuns runs;
  std::shared_ptr<Ended<Result<int>>> other;
  {
    asio::io_context doomed;
    start(doomed.get_executor(), call(flight, "k", runs));
    settle(doomed);  // the run starts on the starter's context and waits
    other = start(survivor.get_executor(), call(flight, "k", runs));
    settle(survivor);
    EXPECT_EQ(runs.started, 1);
  }
  EXPECT_EQ(finish(survivor, other), Result<int>(error("task was cancelled")));
  auto again = start(survivor.get_executor(), call(flight, "k", runs));
  settle(survivor);
  EXPECT_EQ(runs.started, 2) << "the lost run no longer holds the key";
  runs.release->send({.value = 3});
  EXPECT_EQ(finish(survivor, again), Result<int>(3));
}

}  // namespace
