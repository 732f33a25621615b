// How a task that did not finish becomes an error value at a task or pool
// boundary, so that exceptions never cross a module boundary.
//
// The runtime, the blocking pool and the async primitives all live in
// namespace core::async (core/runtime.h, core/blocking_pool.h,
// core/async_*.h). A task spawned on the Runtime, a job on the BlockingPool and
// any awaitable passed to guarded() end in a TaskResult whose error text is the
// caller's prefix followed by the cause:
//   "task failed: <what()>"          the task threw a std::exception
//   "task failed: unknown exception" it threw anything else
//   "task was cancelled"             it ended with operation_aborted, or it was
//                                    destroyed before it finished (its runtime
//                                    or pool shut down)
// A command whose text must read "<name> join error: <cause>" passes
// join_error_prefix(name), or awaits join_guarded(name, task):
//
//   Result<Rows> rows = co_await core::async::join_guarded("db_get_rows", read_rows());
//   // a throw inside read_rows() gives "db_get_rows join error: task failed: <what>"
//
// A task that already returns Result<U> keeps its own errors unchanged; only
// its failure to finish gets the prefix. Everything here is thread-safe and
// never blocks; guarded() runs the task on the caller's executor.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <exception>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.h"

namespace core::async {

inline constexpr std::string_view task_cancelled_text = "task was cancelled";

// The cause text for a task's exception (see above).
std::string describe_failure(std::exception_ptr failure);

// "<name> join error: ".
std::string join_error_prefix(std::string_view name);

// What the boundary hands back for a task of type T: Result<U> stays Result<U>,
// void becomes Status, any other T becomes Result<T>.
template <class T>
struct TaskResultOf {
  using type = Result<T>;
};
template <class U>
struct TaskResultOf<std::expected<U, std::string>> {
  using type = std::expected<U, std::string>;
};
template <>
struct TaskResultOf<void> {
  using type = Status;
};
template <class T>
using TaskResult = typename TaskResultOf<T>::type;

namespace detail {

// A finished task: its value, or the cause text of its failure.
template <class T>
using Outcome = std::expected<T, std::string>;

template <class T>
TaskResult<T> to_task_result(Outcome<T>&& outcome, std::string_view failure_prefix) {
  if (!outcome.has_value()) {
    return error(std::string(failure_prefix) + std::move(outcome).error());
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return TaskResult<T>(std::move(outcome).value());
  }
}

// Runs fn, catching whatever it throws.
template <class F>
Outcome<std::invoke_result_t<F&>> invoke_to_outcome(F& fn) noexcept {
  using R = std::invoke_result_t<F&>;
  try {
    if constexpr (std::is_void_v<R>) {
      std::invoke(fn);
      return {};
    } else {
      return Outcome<R>(std::in_place, std::invoke(fn));
    }
  } catch (...) {
    return std::unexpected(describe_failure(std::current_exception()));
  }
}

// Awaits `task` on the caller's executor, catching whatever it throws.
template <class T>
boost::asio::awaitable<Outcome<T>> outcome_of(boost::asio::awaitable<T> task) {
  std::exception_ptr failure;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      co_return Outcome<T>{};
    } else {
      co_return Outcome<T>(std::in_place, co_await std::move(task));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  co_return std::unexpected(describe_failure(failure));
}

}  // namespace detail

// Awaits `task` on the caller's executor and turns an escaping exception into
// error(failure_prefix + cause).
template <class T>
boost::asio::awaitable<TaskResult<T>> guarded(boost::asio::awaitable<T> task,
                                              std::string failure_prefix = {}) {
  co_return detail::to_task_result(co_await detail::outcome_of(std::move(task)), failure_prefix);
}

// guarded() with the prefix "<name> join error: ".
template <class T>
boost::asio::awaitable<TaskResult<T>> join_guarded(std::string_view name,
                                                   boost::asio::awaitable<T> task) {
  return guarded(std::move(task), join_error_prefix(name));
}

}  // namespace core::async
