// Helpers shared by the async runtime and primitive tests: run coroutines on a
// test-owned io_context and collect their results without sleeping.
#pragma once
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace core::async::testing {

namespace asio = boost::asio;

// Generous bound for waits that must not time out: a loaded CI machine is slow,
// but a hang should still end as a failure rather than a stuck test run.
inline constexpr std::chrono::seconds must_finish_within{30};

// What a spawned test coroutine ended with.
template <class T>
struct Ended {
  bool done = false;
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

// Spawns `task` on `executor` and records its end in the returned cell, which
// the caller reads after running the context. Optionally bound to `signal`,
// so the test can cancel the task.
template <class T, class Executor>
std::shared_ptr<Ended<T>> start(const Executor& executor, asio::awaitable<T> task,
                                asio::cancellation_signal* signal = nullptr) {
  auto ended = std::make_shared<Ended<T>>();
  auto on_end = [ended](std::exception_ptr failure, auto... value) {
    ended->done = true;
    ended->failure = failure;
    if (!failure) {
      if constexpr (std::is_void_v<T>) {
        ended->value.emplace(true);
      } else {
        (ended->value.emplace(std::move(value)), ...);
      }
    }
  };
  if (signal != nullptr) {
    asio::co_spawn(executor, std::move(task), asio::bind_cancellation_slot(signal->slot(), on_end));
  } else {
    asio::co_spawn(executor, std::move(task), on_end);
  }
  return ended;
}

// Runs `context` until `ended` is done (or the generous bound passes) and
// returns the value, failing the test when the task threw or did not end.
template <class T>
T finish(asio::io_context& context, const std::shared_ptr<Ended<T>>& ended) {
  const auto deadline = std::chrono::steady_clock::now() + must_finish_within;
  context.restart();
  while (!ended->done && std::chrono::steady_clock::now() < deadline) {
    if (context.run_one_for(std::chrono::milliseconds(100)) == 0 && context.stopped()) {
      context.restart();
    }
  }
  EXPECT_TRUE(ended->done) << "the task did not end";
  if (ended->failure) std::rethrow_exception(ended->failure);
  if constexpr (!std::is_void_v<T>) return std::move(*ended->value);
}

// Spawns `task` on `context` and runs the context until it ends.
template <class T>
T run(asio::io_context& context, asio::awaitable<T> task) {
  return finish(context, start(context.get_executor(), std::move(task)));
}

// Lets every handler that is ready run (never blocks).
inline void settle(asio::io_context& context) {
  context.restart();
  context.poll();
}

// Suspends the calling coroutine once, letting other ready handlers run.
inline asio::awaitable<void> yield() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

}  // namespace core::async::testing
