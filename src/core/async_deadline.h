// Racing an awaitable against a deadline on a steady_timer.
//
//   core::async::Timed<Image> shot =
//       co_await core::async::with_deadline(capture_screen(), std::chrono::seconds(4));
//   if (!shot.has_value()) { /* timed out; capture_screen() was cancelled */ }
//
// with_deadline(task, timeout) starts `task` on the awaiting coroutine's
// executor and a timer beside it, and completes when both have ended:
//   - the task's value, whenever the task produced one (even if the timer
//     fired at the same moment, so a value taken from a channel is never lost);
//   - std::unexpected(TimedOut{}) when the timer fired first: the task was
//     cancelled through its cancellation slot and whatever it ended with
//     (usually operation_aborted) is discarded;
//   - otherwise the task's exception is rethrown (it failed before the
//     deadline, or the awaiting coroutine itself was cancelled).
// A task that ignores cancellation keeps with_deadline() waiting until it
// ends; the primitives of core/async_*.h and run_blocking() all honour it.
//
// Threads: the task, the timer and the cancellation they send each other run
// on the awaiting coroutine's executor, which must be a strand (every Runtime
// task runs on one; a single-threaded io_context is one implicitly). The
// timeout is measured on the steady clock. Nothing blocks a thread.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>

namespace core::async {

// The outcome of a task that lost the race against its deadline.
struct TimedOut {
  friend bool operator==(TimedOut, TimedOut) = default;
};

template <class T>
using Timed = std::expected<T, TimedOut>;

namespace detail {

// co_spawn needs a default-constructible result.
template <class T>
boost::asio::awaitable<std::optional<T>> optional_of(boost::asio::awaitable<T> task) {
  co_return std::optional<T>(co_await std::move(task));
}

}  // namespace detail

template <class T>
boost::asio::awaitable<Timed<T>> with_deadline(boost::asio::awaitable<T> task,
                                               std::chrono::steady_clock::duration timeout) {
  namespace asio = boost::asio;
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, timeout);
  std::exception_ptr failure;
  std::size_t first = 0;
  boost::system::error_code timer_error;
  if constexpr (std::is_void_v<T>) {
    auto ended = co_await asio::experimental::make_parallel_group(
                     asio::co_spawn(executor, std::move(task), asio::deferred),
                     timer.async_wait(asio::deferred))
                     .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    first = std::get<0>(ended)[0];
    failure = std::get<1>(ended);
    timer_error = std::get<2>(ended);
    if (!failure) co_return Timed<T>();
  } else {
    auto ended = co_await asio::experimental::make_parallel_group(
                     asio::co_spawn(executor, detail::optional_of(std::move(task)), asio::deferred),
                     timer.async_wait(asio::deferred))
                     .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    first = std::get<0>(ended)[0];
    failure = std::get<1>(ended);
    timer_error = std::get<3>(ended);
    if (!failure) co_return Timed<T>(std::in_place, std::move(*std::get<2>(ended)));
  }
  if (first == 1 && !timer_error) co_return std::unexpected(TimedOut{});
  std::rethrow_exception(failure);
}

}  // namespace core::async
