/*
 * Checks with_deadline(), which runs an awaitable against a time limit and yields a Timed result:
 * the value, or TimedOut. The first tests use small coroutines that answer, throw or wait without
 * end, and run each to completion on an io_context. The later ones wrap a mutex lock and a channel
 * receive, to show that a timed-out operation withdraws from its queue and that a value already
 * available is not lost.
 */
#include "core/async_deadline.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async_channel.h"
#include "core/async_mutex.h"
#include "core/async_oneshot.h"
#include "core/async_test_support.h"

namespace {

namespace asio = boost::asio;
using core::async::Timed;
using core::async::TimedOut;
using core::async::with_deadline;
using core::async::testing::run;
using namespace std::chrono_literals;

// Must-time-out cases use a tiny deadline; must-not-time-out cases a generous
// one, so a slow machine cannot turn them around.
constexpr auto tiny = 1ms;
// Derived from the helpers' own limit, so there is no second number to keep in step with it.
constexpr auto generous = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
    core::async::testing::must_finish_within);

asio::awaitable<int> answer() { co_return 42; }

// The co_return is not reached, but it makes this function a coroutine. Without it the exception
// would leave the call itself, before with_deadline() had anything to await.
asio::awaitable<int> fail() {
  throw std::runtime_error("broken");
  co_return 0;
}

// Waits on a oneshot that is never sent; records how the wait ended.
asio::awaitable<int> wait_forever(std::shared_ptr<std::string> ended_with) {
  // The sender has to stay alive in this frame although nothing is sent through it: dropping it
  // would end receive() with an empty optional, and the function would return -1 instead of
  // waiting.
  auto [sender, receiver] = core::async::make_oneshot<int>();
  try {
    co_return (co_await receiver.receive()).value_or(-1);
  } catch (const boost::system::system_error& e) {
    *ended_with = e.code() == asio::error::operation_aborted ? "aborted" : e.what();
    // The error is only recorded here and then passed on, so that the cancelled coroutine still
    // ends with an exception.
    throw;
  }
}

asio::awaitable<void> nothing() { co_return; }

TEST(async_deadline, value_or_timed_out) {
  asio::io_context context;
  EXPECT_EQ(run(context, with_deadline(answer(), generous)), Timed<int>(42));

  auto ended_with = std::make_shared<std::string>();
  EXPECT_EQ(run(context, with_deadline(wait_forever(ended_with), tiny)),
            Timed<int>(std::unexpected(TimedOut{})));
  EXPECT_EQ(*ended_with, "aborted") << "the loser is cancelled, not left waiting";

  EXPECT_EQ(run(context, with_deadline(nothing(), generous)), Timed<void>());
}

// Catching by hand lets the test check the message as well as the type.
TEST(async_deadline, a_failure_before_the_deadline_is_rethrown_at_once) {
  asio::io_context context;
  try {
    run(context, with_deadline(fail(), generous));
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "broken");
  }
}

asio::awaitable<void> lock_and_keep(core::async::Mutex& mutex, bool& got) {
  core::async::Mutex::Guard guard = co_await mutex.lock();
  got = true;
}

// Had the timed-out waiter stayed in the queue, unlock() would have handed it the lock, and the
// final try_lock() would fail.
TEST(async_deadline, a_timed_out_lock_leaves_the_mutex_queue) {
  asio::io_context context;
  core::async::Mutex mutex;
  std::optional<core::async::Mutex::Guard> held = mutex.try_lock();
  bool got = false;
  EXPECT_EQ(run(context, with_deadline(lock_and_keep(mutex, got), tiny)),
            Timed<void>(std::unexpected(TimedOut{})));
  held->unlock();
  EXPECT_FALSE(got);
  EXPECT_TRUE(mutex.try_lock().has_value()) << "the lock went to nobody";
}

asio::awaitable<std::optional<int>> receive_one(core::async::Channel<int> channel) {
  co_return co_await channel.receive();
}

// The value is queued before the receive starts, so the receive has no need to wait. The outer
// Timed says that it ended in time, the inner optional that the channel had a value: the expected
// result is 5 inside both.
TEST(async_deadline, a_value_already_handed_over_is_returned_not_dropped) {
  asio::io_context context;
  core::async::Channel<int> channel(1);
  int value = 5;
  ASSERT_EQ(channel.try_send(std::move(value)), core::async::SendStatus::sent);
  EXPECT_EQ(run(context, with_deadline(receive_one(channel), tiny)),
            Timed<std::optional<int>>(std::optional<int>(5)));
}

}  // namespace
